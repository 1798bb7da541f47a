// SPDX-License-Identifier: MIT
// Power-on, tune placement and the memory map's out-of-line paths.
#include "machine/machine.h"

#include <cstring>
#include <new>

#include "machine/memory_map.h"
#include "machine/observer.h"

namespace {

// Storage for `entries` ring entries, all 0; null when there is no memory
// for it.
std::unique_ptr<int16_t[]> newEntries(size_t entries) {
    return std::unique_ptr<int16_t[]>(new (std::nothrow) int16_t[entries]());
}

// Copies the `unread` entries from `read` on out of a ring of capacity
// `from` into one of capacity `to`, each to the place its index gives there.
void moveUnread(const int16_t* old, uint32_t from, int16_t* now, uint32_t to, uint32_t read, uint32_t unread) {
    for (uint32_t k = 0; k < unread; ++k) now[(read + k) & (to - 1)] = old[(read + k) & (from - 1)];
}

}  // namespace

void machine_PowerOn(Machine& m) {
    // A new value in place of the old one: all zero, the ring's storage
    // given back.
    m.~Machine();
    ::new (static_cast<void*>(&m)) Machine();
    cpu_Reset(m.cpu);
    m.randomState = kRandomSeed;
    m.chips[0] = pokey_PowerOn();
    m.chips[1] = pokey_PowerOn();
    m.ring.step = 1;
    m.tune.header = {-1, -1, -1, -1, -1, false};
    m.tune.info = {-1, -1};
    m.tune.ready = false;
    m.tune.problem = kTuneNoFileName;
}

void machine_PlaceTune(Machine& m, const Tune& tune) {
    cpu_Reset(m.cpu);
    pokey_Reset(m.chips[0]);
    pokey_Reset(m.chips[1]);
    m.ring.readIndex = 0;
    m.ring.writeIndex = 0;
    std::memcpy(m.memory, tune.image, sizeof m.memory);
    m.tune.header = tune.header;
    m.tune.info = tune.info;
    // A STEREO line makes the ring interleave two chips, whether or not the
    // tune goes on to load.
    m.ring.step = tune.header.stereo ? 2 : 1;
    m.tune.scanlineCount = 0;
    m.tune.ready = tune.status == kTuneOk;
    m.tune.problem = tune.status;
}

bool machine_ReserveRing(Machine& m, uint32_t adding) {
    SampleRing& ring = m.ring;
    const uint32_t unread = machine_RingUnread(ring);
    const uint64_t needed = uint64_t(unread) + adding;
    if (needed < ring.capacity || ring.capacity == kSampleRingSize) return true;
    uint32_t capacity = ring.capacity == 0 ? kSampleRingFirstCapacity : 2 * ring.capacity;
    while (capacity < kSampleRingSize && needed >= capacity) capacity *= 2;

    // Everything is allocated before anything changes, so that a failure
    // leaves the rings as they were.
    VoiceRings* voices = m.voiceRings && m.voiceRings->active ? m.voiceRings : nullptr;
    std::unique_ptr<int16_t[]> entries = newEntries(capacity);
    if (!entries) return false;
    std::unique_ptr<int16_t[]> voiceEntries;
    if (voices) {
        voiceEntries = newEntries(size_t(4) * capacity);
        if (!voiceEntries) return false;
    }

    const uint32_t read = ring.readIndex;
    if (ring.capacity != 0) moveUnread(ring.storage.get(), ring.capacity, entries.get(), capacity, read, unread);
    if (voices && voices->capacity != 0) {
        for (int c = 0; c < 4; ++c)
            moveUnread(machine_VoiceSamples(*voices, c), voices->capacity, voiceEntries.get() + size_t(c) * capacity,
                       capacity, read, unread);
    }
    ring.storage = std::move(entries);
    ring.capacity = capacity;
    if (voices) {
        voices->storage = std::move(voiceEntries);
        voices->capacity = capacity;
    }
    return true;
}

bool machine_FitVoiceRings(VoiceRings& rings, const SampleRing& ring) {
    if (rings.capacity == ring.capacity) return true;
    std::unique_ptr<int16_t[]> entries = newEntries(size_t(4) * ring.capacity);
    if (!entries) return false;
    rings.storage = std::move(entries);
    rings.capacity = ring.capacity;
    return true;
}

void machine_DropTune(Machine& m) {
    m.tune.ready = false;
    m.tune.problem = kTuneNoFileName;
}

uint8_t machine_ReadIo(Machine& m, uint16_t address) {
    if ((address & 0xFF00) == 0xD200) return pokey_Read(m.randomState, address);
    if ((address & 0xFF0F) == 0xD40B) return m.vcount;  // VCOUNT and its mirrors
    return m.memory[address];
}

namespace {

inline void storeToChip(Machine& m, uint16_t address, uint8_t value, int chip) {
    if (machine_ChipStoreConnected(chip, address)) pokey_Write(m.chips[chip], address, value);
}

// A store an observer sees, out of line: the usual store stays a plain
// jump to the chip.
[[gnu::noinline]] void storeObserved(Machine& m, uint16_t address, uint8_t value) {
    const int chip = machine_ChipOf(m, address);
    observer_Stored(m, *m.observer, address, value, chip);
    storeToChip(m, address, value, chip);
}

}  // namespace

void machine_StoreChip(Machine& m, uint16_t address, uint8_t value) {
    if (m.observer) [[unlikely]] return storeObserved(m, address, value);
    storeToChip(m, address, value, machine_ChipOf(m, address));
}

void machine_StoreChipUnobserved(Machine& m, uint16_t address, uint8_t value) {
    storeToChip(m, address, value, machine_ChipOf(m, address));
}
