// What a player keeps for the voice and output entries of the C interface:
// the voice mask, the per-voice rings and what each voice delivered last, and
// the output stage that takes the engine's 44100 Hz stream to another rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "machine/machine.h"
#include "velmo/velmo.h"

constexpr int kEngineRate = 44100;
constexpr int16_t kSilentLevel = -16384;

// The resamplers and their queues (api/output.cpp).
struct OutputStage;
struct OutputStageDeleter {
    void operator()(OutputStage* stage) const;
};

struct VoiceRingsDeleter {
    void operator()(VoiceRings* rings) const;
};

struct PlayerOutput {
    uint32_t voiceMask = VELMO_ALL_VOICES;
    // Made at the first per-voice render.
    std::unique_ptr<VoiceRings, VoiceRingsDeleter> rings;
    // Each voice's last delivered frame: what it holds when the engine
    // produces nothing (as the machine's own held levels do for the mix).
    int16_t voiceHeld[VELMO_MAX_VOICES][2] = {};
    // Where the ring stood after the last per-voice render; a change since
    // means that the unread entries were made without the voices.
    uint32_t ringRead = 0, ringWrite = 0;
    int32_t scanlines = 0;
    bool ringKnown = false;

    int rate = kEngineRate;
    std::unique_ptr<OutputStage, OutputStageDeleter> stage;  // made when the rate is not 44100
};

// Hands the player's voice mask to the machine's chips.
void output_ApplyVoiceMask(const PlayerOutput& o, Machine& m);
// A song started, a tune was loaded or dropped: the resamplers start afresh.
void output_Restarted(PlayerOutput& o);

// The parts of a player these entries use; machine null for a NULL player.
struct OutputView {
    Machine* machine;
    PlayerOutput* output;
    bool playable;  // a tune is loaded and can play
};
// Defined beside the player (velmo.cpp).
OutputView api_OutputView(velmo_player* player);
// The engine's own 44100 Hz rendering, in parts of 735 frames (velmo.cpp).
void api_RenderEngine(velmo_player* player, int16_t* interleaved_stereo, size_t frames);

// 44100 Hz frames of the mix and, for each voice whose buffer is not null,
// that voice (voices.cpp). frames at most 735.
bool voices_RenderPart(velmo_player* player, Machine& m, PlayerOutput& o, int16_t* mix, int16_t* const* voices,
                       size_t frames);
// Any render at the output rate (output.cpp): mix as int16 or float (one of
// them set), voices as int16 (may be null).
size_t output_Render(velmo_player* player, int16_t* mix, float* mixFloat, int16_t* const* voices, size_t frames);
