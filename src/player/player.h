// Song start, frame driver and rendering.
#pragma once

#include <cstdint>

void player_StartSong(int32_t song);
void player_CallRoutine(uint16_t address);
void player_RunFrame();
void player_RunChips(uint32_t cycles);
// Fills frames stereo frames (2 x int16 each) into buffer.
void player_Render(int16_t* buffer, int32_t frames);

// player_Render gives up on a request after this many player periods in a row
// that produced no sample at all, and holds the last delivered level instead.
constexpr int kEmptyPeriodLimit = 256;
