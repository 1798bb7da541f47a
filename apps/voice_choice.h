/* SPDX-License-Identifier: MIT */
// The voice and output options of render and play: which voices to hear
// (--mute, --solo), one file per voice (--stems, --mix), the output rate
// (--rate), the chips' exact output instead of the listener's (--exact), the
// raw sample format (--format), and loudness (--replaygain, --normalize).
#pragma once

#include <cstdint>
#include <string>

struct VoiceChoice {
    uint32_t mute = 0, solo = 0;  // bit v: voice v + 1 was named
    bool stems = false;           // one file per voice
    bool mix = false;             // with the stems, the mix as well
    int rate = 44100;
    bool exact = false;           // the chips' exact output stage, not the click-free one
    bool floatRaw = false;        // -o - writes 32-bit float samples
    bool replayGain = false;
    bool normalize = false;
    double normalizeLufs = 0;
};

// The options as typed, and their registration with a command.
struct VoiceTexts {
    std::string mute, solo, rate, format, normalize;
    bool stems = false, mix = false, replayGain = false, exact = false;
};
namespace CLI {
class App;
}
// --mute, --solo, --rate and --exact; for render (forRender) also --stems, --mix,
// --format, --replaygain and --normalize.
void voiceOptions_Add(CLI::App* command, VoiceTexts& texts, bool forRender);
// The choice the texts make, given render's --output (empty: files beside
// each FILE; "-": standard output). Empty on success, else the usage problem.
std::string voiceOptions_Make(const VoiceTexts& texts, const std::string& output, bool forRender, VoiceChoice& choice);

// "1,5" or "2-4,7": voices counted from 1, 1 to 8. False with the reason.
bool voices_ParseList(const std::string& text, uint32_t& bits, std::string& why);
// The voice mask (bit v: voice v + 1 heard) for a tune of `count` voices;
// empty on success, else the usage problem, naming the voice.
std::string voices_MaskFor(const VoiceChoice& choice, int count, uint32_t& mask);
// The name of voice `voice`'s file (counted from 1): "out.flac" gives
// "out-voice3.flac", or "out-2-voice3.flac" for song 2 (song 0: no number).
std::string voices_StemName(const std::string& name, int song, int voice);
