// SPDX-License-Identifier: MIT
// Snapshots walk the machine's state list, so that every piece of state it
// names is kept, in one order for taking and restoring.
#include "machine/snapshot.h"

#include <cstring>

#include "machine/machine_state.h"

namespace {

bool pageStored(const MachineSnapshot& s, uint32_t page) { return (s.storedPages[page / 64] >> (page % 64)) & 1; }

// Appends each value's bytes; memory and the ring's entries get their own
// records.
struct Writer {
    const Machine& m;
    const uint8_t* base;
    MachineSnapshot& s;

    void bytes(const void* p, size_t size) {
        if (p == m.memory) return memory();
        if (p == m.ring.storage.get()) return ring();
        const uint8_t* b = static_cast<const uint8_t*>(p);
        s.values.insert(s.values.end(), b, b + size);
    }
    void memory() {
        std::memset(s.storedPages, 0, sizeof s.storedPages);
        for (uint32_t page = 0; page < kMemoryPages; ++page) {
            const uint8_t* at = m.memory + page * kMemoryPageSize;
            if (base && std::memcmp(at, base + page * kMemoryPageSize, kMemoryPageSize) == 0) continue;
            s.storedPages[page / 64] |= uint64_t(1) << (page % 64);
            s.pages.insert(s.pages.end(), at, at + kMemoryPageSize);
        }
    }
    // A ring that never had storage reads 0, as new storage does.
    void ring() {
        const uint32_t unread = machine_RingUnread(m.ring);
        for (uint32_t k = 0; k < unread; ++k)
            s.unread.push_back(m.ring.storage ? machine_RingEntry(m.ring, m.ring.readIndex + k) : int16_t{0});
    }

    template <class T>
    void observe(const T& x) { bytes(&x, sizeof x); }
    template <class T>
    void observeZero(const T& x) { bytes(&x, sizeof x); }
    void observePhase(const uint32_t& offset, uint32_t, uint32_t) { bytes(&offset, sizeof offset); }
    void observeBytes(const void* p, size_t size) { bytes(p, size); }
    template <class T>
    void keep(const T& x) { bytes(&x, sizeof x); }
    void keepBytes(const void* p, size_t size) { bytes(p, size); }
};

// Reads the values back in the same order.
struct Reader {
    Machine& m;
    const uint8_t* base;
    const MachineSnapshot& s;
    size_t at = 0;

    void bytes(void* p, size_t size) {
        if (p == m.memory) return memory();
        if (p == m.ring.storage.get()) return ring();
        std::memcpy(p, s.values.data() + at, size);
        at += size;
    }
    void memory() {
        const uint8_t* stored = s.pages.data();
        for (uint32_t page = 0; page < kMemoryPages; ++page) {
            uint8_t* to = m.memory + page * kMemoryPageSize;
            if (pageStored(s, page)) {
                std::memcpy(to, stored, kMemoryPageSize);
                stored += kMemoryPageSize;
            } else {
                std::memcpy(to, base + page * kMemoryPageSize, kMemoryPageSize);
            }
        }
    }
    // The ring's indices come earlier in the list than its entries, and
    // its tune too: a machine whose ring cannot be given the storage for
    // the entries drops the tune, as when the chips cannot write.
    void ring() {
        if (!machine_ReserveRing(m, 0)) {
            machine_DropTune(m);
            return;
        }
        for (size_t k = 0; k < s.unread.size(); ++k) machine_RingEntry(m.ring, m.ring.readIndex + uint32_t(k)) = s.unread[k];
    }

    template <class T>
    void observe(T& x) { bytes(&x, sizeof x); }
    template <class T>
    void observeZero(T& x) { bytes(&x, sizeof x); }
    void observePhase(uint32_t& offset, uint32_t, uint32_t) { bytes(&offset, sizeof offset); }
    void observeBytes(void* p, size_t size) { bytes(p, size); }
    template <class T>
    void keep(T& x) { bytes(&x, sizeof x); }
    void keepBytes(void* p, size_t size) { bytes(p, size); }
};

}  // namespace

void machine_TakeSnapshot(const Machine& m, const uint8_t* baseMemory, MachineSnapshot& s) {
    s.values.clear();
    s.pages.clear();
    s.unread.clear();
    Writer w{m, baseMemory, s};
    machine_VisitState(m, w);
}

void machine_RestoreSnapshot(Machine& m, const uint8_t* baseMemory, const MachineSnapshot& s) {
    Reader r{m, baseMemory, s};
    machine_VisitState(m, r);
}

void machine_HearEveryVoice(Machine& m) {
    m.voiceRings = nullptr;
    m.referenceChips = false;
    for (PokeyChip& chip : m.chips) chip.voiceMask.word = kAllChannelsHeard;
}

bool machine_HearsEveryVoice(const Machine& m) {
    return m.voiceRings == nullptr && m.chips[0].voiceMask.word == kAllChannelsHeard &&
           m.chips[1].voiceMask.word == kAllChannelsHeard;
}

size_t machine_SnapshotBytes(const MachineSnapshot& s) {
    return sizeof s + s.values.capacity() + s.pages.capacity() + s.unread.capacity() * sizeof(int16_t);
}
