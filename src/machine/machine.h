// The machine: one value that owns every piece of mutable emulator state, so
// that any number of machines can run side by side. The caller owns it and
// hands it to every routine of the layers above; nothing here is global.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"
#include "pokey/pokey.h"
#include "tune/tune.h"

// Large enough for the longest period a tune can ask for (FASTPLAY 65535,
// stereo: about 371,600 entries), so that no period laps its own reader.
constexpr uint32_t kSampleRingSize = 1u << 19;
constexpr uint32_t kSampleRingMask = kSampleRingSize - 1;

// Samples travel from the chips to the reader through this ring; empty when
// the indices are equal. The writer never looks at the reader.
struct SampleRing {
    uint32_t writeIndex;
    uint32_t readIndex;
    uint32_t step;  // 1 mono, 2 stereo
    int16_t samples[kSampleRingSize];
};

// Per-voice copies of the sample ring, written by the chips beside the ring
// while `active`: entry i of samples[c] holds what channel c + 1 of the chip
// that wrote ring entry i gives on its own. `stale` is set whenever the chips
// run while they are not active, so that whoever reads them knows that the
// unread ring entries have no per-voice copies.
struct VoiceRings {
    int16_t samples[4][kSampleRingSize];
    bool active;
    bool stale;
};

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
    // or null. Not machine state; a copy of a machine shares them.
    VoiceRings* voiceRings;
    // Not machine state: when set, the machine runs as the plain per-cycle
    // engine, the yardstick the benchmarks measure the engine against: the
    // chips on the per-cycle engine (pokey_RunReference) instead of the event
    // engine, and the frame driver one instruction at a time without its
    // fast paths. Off after power-on.
    bool referenceChips;
    uint8_t memory[65536];
    SampleRing ring;

    // The memory map, for the processor (machine/memory_map.h).
    static uint8_t read(Machine& m, uint16_t address);
    static void store(Machine& m, uint16_t address, uint8_t value);
    static bool irqAsserted(const Machine& m) { return m.chips[0].irqPending != 0; }
};

// A machine as at power-on: chips never reset, RANDOM at its seed, no tune.
void machine_PowerOn(Machine& m);

// Places a parsed tune: resets the processor, both chips and the ring, copies
// the image into memory and takes over the header. The chips' output filters
// and timer flags, RANDOM and the held levels run on, as across the reset of a
// real machine. A tune whose status is not kTuneOk is placed as far as it was
// read and is not ready. Starts no song.
void machine_PlaceTune(Machine& m, const Tune& tune);

// Forgets the tune without a reset: the machine stops producing sound.
void machine_DropTune(Machine& m);
