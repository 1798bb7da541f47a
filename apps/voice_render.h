// Rendering with the voice and output options: the voice mask, one file per
// voice, another output rate, float samples on standard output, and
// loudness (ReplayGain tags, normalizing in two passes).
#pragma once

#include <velmo/velmo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "session.h"
#include "voice_choice.h"

// True when the choice needs more than the plain render path.
bool voiceRender_Needed(const VoiceChoice& choice);
// Renders one song of a file as the options say; 0, 1 on failure, or the
// stop status.
int voiceRender_Song(const RenderOptions& options, const std::string& path, int32_t song, bool showProgress);

// Checks every FILE's voice count against --mute and --solo; empty when they
// fit, else the usage problem naming the file and the voice.
std::string voiceRender_CheckFiles(const std::vector<std::string>& files, const VoiceChoice& choice);

// After choice_OpenStream: the player's voice mask and output rate, and the
// stream's frame counts taken to the output rate. Empty on success.
std::string voiceStream_Prepare(Session& session, PcmStream& stream, const VoiceChoice& choice);
// As pcm_Next, with each voice's own frames (voices[v] may be null), faded
// as the mix is.
int32_t pcm_NextVoices(PcmStream& stream, int16_t* mix, int16_t* const* voices, int32_t maxFrames);
// The integrated loudness (LUFS; -infinity for silence) of song `song`
// (0-based) played for lengthMs with its last fadeMs faded, as render writes
// it at 44100 Hz; false after reporting why the song would not open.
bool voiceRender_SongLoudness(const std::string& path, int32_t song, int64_t lengthMs, int64_t fadeMs,
                              double& lufs);
// As pcm_Next, as floats.
int32_t pcm_NextFloat(PcmStream& stream, float* mix, int32_t maxFrames);
