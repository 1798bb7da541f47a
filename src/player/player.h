/* SPDX-License-Identifier: MIT */
// Song start, the frame driver and rendering, over one machine.
#pragma once

#include <cstdint>

#include "machine/machine.h"

// Starts song `song` of the machine's tune (-1: song 0; the number is taken
// modulo 256 and the song count). Does nothing when the tune is not ready; a
// type that lacks an address it needs leaves the tune not ready.
void player_StartSong(Machine& m, int32_t song);
// Runs the routine at address to its RTS, at most kRoutineCycleLimit cycles.
void player_CallRoutine(Machine& m, uint16_t address);
// One player period of processor and chips.
void player_RunFrame(Machine& m);
// Both chips for `cycles` machine cycles, into the ring.
void player_RunChips(Machine& m, uint32_t cycles);
// Fills frames stereo frames (2 x int16 each) into buffer. True when it gave
// up on the request (kEmptyPeriodLimit below) and held the last level for
// the rest of it.
bool player_Render(Machine& m, int16_t* buffer, int32_t frames);
// Fills frames stereo frames with the level the output holds (m.held), as
// player_Render holds it when it gives up.
void player_HoldLevel(const Machine& m, int16_t* buffer, int64_t frames);

constexpr int32_t kRoutineCycleLimit = 1000000;

// player_Render gives up on a request after this many player periods in a row
// that produced no sample at all, and holds the last delivered level instead.
constexpr int kEmptyPeriodLimit = 256;
