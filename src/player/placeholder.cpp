// Smallest real form of the playback driver until the full driver lands.
#include "player/player.h"
#include "player/sample_ring.h"

SampleRing sampleRing;

void player_StartSong(int32_t) { sampleRing.readIndex = sampleRing.writeIndex = 0; }
void player_CallRoutine(uint16_t) {}
void player_RunFrame() {}
void player_RunChips(uint32_t) {}
void player_Render(int16_t*, int32_t) {}
