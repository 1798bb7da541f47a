/* SPDX-License-Identifier: MIT */
// The piano roll's picture, drawn with cairo from rows the command fills:
// one row per player period with each voice's pitch, volume and kind and the
// output's left and right level. Nothing here knows the chip: the pitches
// and the note names of the pitch scale come from the library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kRollMaxVoices = 8;

enum class RollSound : uint8_t {
    Silent,      // volume 0, or the low channel of a joined pair
    Tone,        // a pitch: drawn on the pitch scale
    Noise,       // a noise distortion: drawn in the noise lane
    VolumeOnly,  // the channel's level alone (no divider): drawn in the noise lane, half high
};

struct RollVoice {
    RollSound sound = RollSound::Silent;
    uint8_t volume = 0;  // 0..15
    double hz = 0;       // for Tone: the pitch the chip gives
};

struct RollRow {
    std::array<RollVoice, kRollMaxVoices> voices{};
    float left = 0, right = 0;  // the output's peak level in the period, 0..1
};

// A line of the pitch scale: a frequency and its note name ("A4").
struct RollMark {
    double hz;
    std::string label;
};

struct RollPicture {
    std::vector<RollRow> rows;
    int voices = 4;
    double rowSeconds = 0.02;   // one player period
    std::string corner;         // title, author and song, as shown in the top corner
    std::vector<RollMark> marks;  // the pitch scale, from low to high (any range; those inside are drawn)
};

// The colour of a voice at a volume (1..15), as 0xRRGGBB: one hue per voice,
// brighter when louder. Tones and the noise lane use the same colours.
uint32_t roll_VoiceColour(int voice, int volume);

// The lowest and highest pitch the picture shows: the tones' range with a
// margin, at least two octaves.
void roll_PitchRange(const RollPicture& picture, double& low, double& high);

enum class RollFormat { Png, Svg };

// Draws the picture at width x height pixels into `bytes` (a PNG or an SVG
// document). Empty on success, else why not.
std::string roll_Draw(const RollPicture& picture, int width, int height, RollFormat format, std::string& bytes);
