/* SPDX-License-Identifier: MIT */
// The machine: one value that owns every piece of mutable emulator state, so
// that any number of machines can run side by side. The caller owns it and
// hands it to every routine of the layers above; nothing here is global.
#pragma once

#include <cstdint>
#include <memory>

#include "cpu/cpu.h"
#include "pokey/pokey.h"
#include "tune/tune.h"

// The ring's indices run modulo kSampleRingSize, large enough for the
// longest period a tune can ask for (FASTPLAY 65535, stereo: about 371,600
// entries), so that no period laps its own reader.
constexpr uint32_t kSampleRingSize = 1u << 19;
constexpr uint32_t kSampleRingMask = kSampleRingSize - 1;
// The storage a ring is first given: a few periods of a usual tune (312
// lines give about 885 entries per chip).
constexpr uint32_t kSampleRingFirstCapacity = 4096;

// Samples travel from the chips to the reader through this ring; empty when
// the indices are equal. The writer never looks at the reader.
//
// The entries live in storage of `capacity` entries, a power of two that
// divides kSampleRingSize: entry i at storage[i & (capacity - 1)], which
// stays the same place as the indices wrap. Before the chips run, the
// storage grows (machine_ReserveRing) so that the unread entries and all the
// run can add fit in it; only a period longer than the whole index range
// could lap its reader. No storage (capacity 0) until the chips first run.
// The storage and its capacity are not machine state: the same indices and
// unread entries mean the same whatever the capacity.
struct SampleRing {
    uint32_t writeIndex;
    uint32_t readIndex;
    uint32_t step;  // 1 mono, 2 stereo
    uint32_t capacity = 0;
    std::unique_ptr<int16_t[]> storage;
};

inline uint32_t machine_RingUnread(const SampleRing& ring) {
    return (ring.writeIndex - ring.readIndex) & kSampleRingMask;
}
// The entry at logical index i; the ring has storage.
inline int16_t& machine_RingEntry(SampleRing& ring, uint32_t i) { return ring.storage[i & (ring.capacity - 1)]; }
inline int16_t machine_RingEntry(const SampleRing& ring, uint32_t i) { return ring.storage[i & (ring.capacity - 1)]; }

// Per-voice copies of the sample ring, written by the chips beside the ring
// while `active`: entry i of voice c holds what channel c + 1 of the chip
// that wrote ring entry i gives on its own. `stale` is set whenever the chips
// run while they are not active, so that whoever reads them knows that the
// unread ring entries have no per-voice copies.
//
// The four voices share one block of 4 x capacity entries, laid out as the
// ring's: entry i of voice c at storage[c * capacity + (i & (capacity - 1))].
// While active, the capacity is the ring's and the two grow together.
struct VoiceRings {
    uint32_t capacity = 0;
    std::unique_ptr<int16_t[]> storage;
    bool active;
    bool stale;
};

inline int16_t* machine_VoiceSamples(VoiceRings& rings, int c) { return rings.storage.get() + c * rings.capacity; }

// How the current player period ends; fixed for one period.
struct PeriodRule {
    int32_t endLine;     // the scanline number at which the period is over
    bool wrapAt312;      // without FASTPLAY the line count wraps to 0 at 312
    bool typeSCounters;  // the 78-line type S period counts $0045/$B07B down/up
};

// A type D main program's registers, put aside while the player routine runs.
struct MainProgram {
    uint8_t A, X, Y, S, status;
    uint16_t PC;
    bool toResume;
};

struct FrameState {
    int32_t scanline;
    PeriodRule rule;
    MainProgram mainProgram;
};

// The tune the machine holds: its header values, counts and whether it can play.
struct LoadedTune {
    TuneHeader header;
    TuneInfo info;
    bool ready;          // loaded, and its type has the addresses it needs
    TuneStatus problem;  // why not, when not ready
    int32_t scanlineCount;
};

// Whoever watches the machine play (machine/observer.h).
struct Observer;
struct ObserverDeleter {
    void operator()(Observer* o) const;
};

struct Machine {
    CpuState cpu;
    uint8_t fetchWord[4];
    PendingStore pendingStore;
    uint8_t vcount;  // what VCOUNT reads return: the scanline divided by 2
    uint32_t randomState;
    PokeyChip chips[2];
    FrameState frame;
    LoadedTune tune;
    // What the reader delivered last, per channel: the level the output holds
    // when the emulation produces nothing.
    int16_t held[2];
    // Not owned: the per-voice rings of whoever asked for per-voice output,
    // or null. Not machine state.
    VoiceRings* voiceRings;
    // Not machine state: when set, the machine runs as the plain per-cycle
    // engine, the yardstick the benchmarks measure the engine against: the
    // chips on the per-cycle engine (pokey_RunReference) instead of the event
    // engine, and the frame driver one instruction at a time without its
    // fast paths. Off after power-on.
    bool referenceChips;
    // Not machine state: the observer recording what the tune does with the
    // chips, or null (the default), machine/observer.h.
    std::unique_ptr<Observer, ObserverDeleter> observer;
    uint8_t memory[65536];
    SampleRing ring;

    // Zeroed when value-initialized (Machine()). Not copyable: the ring owns
    // its storage; a snapshot (machine/snapshot.h) carries a machine's state
    // to another.
    Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The memory map, for the processor (machine/memory_map.h).
    static uint8_t read(Machine& m, uint16_t address);
    static void store(Machine& m, uint16_t address, uint8_t value);
    static bool irqAsserted(const Machine& m) { return m.chips[0].irqPending != 0; }
};

// A machine as at power-on: chips never reset, RANDOM at its seed, no tune,
// the ring without storage.
void machine_PowerOn(Machine& m);

// Makes room for `adding` entries after the unread ones: when unread +
// adding does not stay below the capacity, the storage grows to the least
// power of two above it (at most kSampleRingSize), the unread entries moved
// to their places in it, and so do the per-voice rings while they are
// active. New entries read 0. False, with nothing changed, when the memory
// for it cannot be had.
bool machine_ReserveRing(Machine& m, uint32_t adding);
// Gives the per-voice rings the ring's capacity, when they have another; all
// their entries then read 0, and whoever fits them writes what the unread
// ones should hold. False, the rings left as they were, when the memory for
// it cannot be had.
bool machine_FitVoiceRings(VoiceRings& rings, const SampleRing& ring);

// Places a parsed tune: resets the processor, both chips and the ring, copies
// the image into memory and takes over the header. The chips' output filters
// and timer flags, RANDOM and the held levels run on, as across the reset of a
// real machine. A tune whose status is not kTuneOk is placed as far as it was
// read and is not ready. Starts no song.
void machine_PlaceTune(Machine& m, const Tune& tune);

// Forgets the tune without a reset: the machine stops producing sound.
void machine_DropTune(Machine& m);
