/* SPDX-License-Identifier: MIT */
// What a song's loops are judged by: the part of a machine's state that the
// music is made of, taken at the end of a player period.
//
//   memory, all 64 KiB;
//   the processor's A, X, Y, S, PC and flags (for types D and S, at a period
//   end these are the main program's: the frame driver saves them anew from
//   the processor when the next period starts, so the copy it kept during
//   the last one is never read again);
//   VCOUNT as the next period first reads it, and the RANDOM generator;
//   each chip's AUDF, AUDC, AUDCTL and IRQEN as last written, and its
//   interrupt status with a timer event still to be delivered folded in.
//
// Left out: the chips' free-running counters, polynomial positions and
// output filters, which never come back to the same values, the scanline
// count, the ring and the levels already delivered.
//
// Hashing is kept cheap by hashing only the memory pages that changed: a
// fingerprinter keeps the last memory it saw and one hash per 256-byte page,
// compares each page with its copy (far cheaper than hashing it) and hashes
// again only those that differ, a few per period for a typical player.
#pragma once

#include <cstdint>

#include "machine/machine.h"

struct LoopFingerprinter {
    bool primed;  // false: the next hash reads all of memory
    uint64_t memoryHash;  // the sum of the mixed page hashes
    uint64_t pageHash[256];
    uint8_t shadow[65536];
};

// The hash of the machine's loop state. Equal states give equal hashes;
// unequal ones almost never do, and machine_SameLoopState tells for sure.
uint64_t machine_LoopHash(const Machine& m, LoopFingerprinter& f);
// Whether two machines agree in every part of the loop state.
bool machine_SameLoopState(const Machine& a, const Machine& b);
// A hash of both chips' AUDF, AUDC and AUDCTL: what the chips sound like
// until the registers are written again.
uint64_t machine_ChipRegisterHash(const Machine& m);
// Whether every channel of both chips gives a fixed level whatever its
// counters do: volume 0, or the volume-only bit set.
bool machine_ChipsHoldStill(const Machine& m);
