/* SPDX-License-Identifier: MIT */
// What a player keeps for the voice and output entries of the C interface:
// the voice mask, the per-voice rings and what each voice delivered last, the
// output stage (exact or click-free), the resamplers that take the engine's
// 44100 Hz stream to another rate, and the song's end on the output's time
// line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "api/click_free.h"
#include "machine/machine.h"
#include "velmo/velmo.h"

constexpr int kEngineRate = 44100;
constexpr int16_t kSilentLevel = -16384;

// The resamplers and their queues (api/output.cpp).
struct OutputStage;
struct OutputStageDeleter {
    void operator()(OutputStage* stage) const;
};

struct PartBuffers;
struct PartBuffersDeleter {
    void operator()(PartBuffers* parts) const;
};

// Where the song being played ends, when it does.
struct SongEnd {
    bool has = false;
    int64_t lengthMs = 0;
    int64_t fadeMs = 0;
    velmo_length_source source = VELMO_LENGTH_GIVEN;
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
    uint32_t ringWrite = 0;
    int32_t scanlines = 0;
    bool ringKnown = false;

    int rate = kEngineRate;
    std::unique_ptr<OutputStage, OutputStageDeleter> stage;  // made when the rate is not 44100

    velmo_output_stage kind = VELMO_STAGE_EXACT;
    ClickFreeStream mixFilter;
    ClickFreeStream voiceFilters[VELMO_MAX_VOICES];
    // Engine frames of one part and their staged floats, made when first needed.
    std::unique_ptr<PartBuffers, PartBuffersDeleter> parts;

    SongEnd end;
    int64_t delivered = 0;  // frames at the output rate since the song's start
};

// The frame of the output rate at `ms` of the song, and back, each rounded.
inline int64_t output_FramesAt(int64_t ms, int rate) { return (ms * rate + 500) / 1000; }
inline int64_t output_MsAt(int64_t frames, int rate) { return (frames * 1000 + rate / 2) / rate; }

// Hands the player's voice mask to the machine's chips.
void output_ApplyVoiceMask(const PlayerOutput& o, Machine& m);
// The engine moved (a seek): the resamplers start afresh.
void output_Restarted(PlayerOutput& o);
// A song started, a tune was loaded or dropped: the resamplers start afresh,
// the song has no end and the output stands at its start.
void output_SongStarted(PlayerOutput& o);

struct PlayerTime;
// The parts of a player these entries use; machine null for a NULL player.
struct OutputView {
    Machine* machine;
    PlayerOutput* output;
    PlayerTime* time;
    bool playable;  // a tune is loaded and can play
};
// Defined beside the player (velmo.cpp).
OutputView api_OutputView(velmo_player* player);
// The engine's own 44100 Hz rendering, in the render parts of the song's
// time line (timeline_Render), or of 735 frames from the call's start when no
// song is playing (velmo.cpp).
void api_RenderEngine(velmo_player* player, int16_t* interleaved_stereo, size_t frames);

// 44100 Hz frames of the mix and, for each voice whose buffer is not null,
// that voice (voices.cpp). frames at most 735.
bool voices_RenderPart(velmo_player* player, Machine& m, PlayerOutput& o, int16_t* mix, int16_t* const* voices,
                       size_t frames);
// Any render at the output rate (output.cpp): mix as int16 or float (one of
// them set), voices as int16 (may be null); ends at the song's end and fades
// before it.
size_t output_Render(velmo_player* player, int16_t* mix, float* mixFloat, int16_t* const* voices, size_t frames);
// Moves the song to engine frame `engineFrame`, with the output at frame
// `delivered` of the output rate, priming the click-free stage (output.cpp).
bool output_Seek(velmo_player* player, int64_t engineFrame, int64_t delivered);
// The song's end at the output rate, in frames; -1 without an end.
inline int64_t output_EndFrame(const PlayerOutput& o) {
    return o.end.has ? output_FramesAt(o.end.lengthMs, o.rate) : -1;
}
