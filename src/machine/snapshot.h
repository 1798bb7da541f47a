/* SPDX-License-Identifier: MIT */
// Snapshots of a machine: its whole state as the state list names it
// (machine_state.h), without the stale part of the sample ring, so that a
// machine put back to one goes on exactly as the original went on.
//
// Memory can be kept as the 256-byte pages that differ from a base memory
// (the song's start, say), which a song's snapshots mostly share: a player
// writes a few pages per period. The ring keeps only its unread entries,
// which are the only ones a reader will ever take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/machine.h"

constexpr uint32_t kMemoryPageSize = 256;
constexpr uint32_t kMemoryPages = 65536 / kMemoryPageSize;

struct MachineSnapshot {
    std::vector<uint8_t> values;  // every other value of the state list, in its order
    uint64_t storedPages[kMemoryPages / 64];  // bit p: page p is in `pages`
    std::vector<uint8_t> pages;   // the stored pages, in address order
    std::vector<int16_t> unread;  // the ring's unread entries, oldest first
};

// Takes the machine's state; pages equal to the base memory's are left out
// (a null base stores them all). Reuses the snapshot's storage. May throw
// std::bad_alloc, leaving the snapshot unusable.
void machine_TakeSnapshot(const Machine& m, const uint8_t* baseMemory, MachineSnapshot& s);
// Puts the machine back to the snapshot, with the base memory it was taken
// against. Ring entries outside the unread part are left as they are: no
// reader takes them before the chips write them again. The ring's storage
// grows when the unread entries need it; without memory for that the
// machine is left with its tune dropped.
void machine_RestoreSnapshot(Machine& m, const uint8_t* baseMemory, const MachineSnapshot& s);
// The settings a machine takes from whoever listens to it are no state and
// are left alone by a restore (machine_state.h). This gives a machine made
// only to be restored into and run on its own those of a listener that
// hears every voice, asks for no per-voice output and runs the usual chip
// engine.
void machine_HearEveryVoice(Machine& m);
// Whether the machine's listener hears every voice and asks for no
// per-voice output, so that its output is the machine's own.
bool machine_HearsEveryVoice(const Machine& m);
// The memory the snapshot holds, in bytes.
size_t machine_SnapshotBytes(const MachineSnapshot& s);
// A snapshot taken with a null base holds all of memory in address order.
inline const uint8_t* machine_SnapshotMemory(const MachineSnapshot& s) { return s.pages.data(); }
