/* SPDX-License-Identifier: MIT */
// Finding where a song loops or falls silent: the song is played ahead on a
// machine of its own, period by period, without anything delivered.
#pragma once

#include <cstdint>

#include "machine/machine.h"

struct DetectSettings {
    int64_t limitFrames;    // stop after this many frames of the song
    int64_t silenceFrames;  // a quiet stretch this long ends the song
    int32_t silenceLevel;   // quiet: each channel within a band this wide
};

enum class DetectKind { kNone, kLoop, kSilence };

struct DetectOutcome {
    DetectKind kind;
    int64_t loopStartFrame;   // kLoop: the frame at which the repeating part begins
    int64_t loopFrames;       // kLoop: the frames of its first pass
    int64_t loopLines;        // kLoop: the scanlines of one pass (exact, whatever the rounding to frames)
    int32_t loopStartPeriod;  // kLoop: the same in player periods
    int32_t loopPeriods;
    int64_t silenceFrame;     // kSilence: the first frame of the silence
    int64_t searchedFrames;   // how far the song was played
};

// Called at every period end with the machine as a render that has
// delivered exactly `frame` frames of the song would hold it.
struct PeriodEndListener {
    void (*periodEnd)(void* context, const Machine& m, int64_t frame);
    void* context;
};

// The output frames that many scanlines make, as the chips' resampling
// spaces them, to the nearest frame (a whole number of passes of a loop is
// this many frames long, give or take the one frame of the chips' phase).
int64_t player_FramesOfLines(int64_t lines);

// Past this many periods a detection gives up: 5.8 hours of a tune called
// once a frame, ten minutes of one with a FASTPLAY of 9 scanlines. What a
// detection keeps is 24 bytes a period and a table of 8 at most.
constexpr int32_t kDetectMaxPeriods = 1 << 20;

// Plays the song from the machine's state (a song's start, with an empty
// ring) and reports what it found. The machine is used up. False when
// memory runs out. May call the listener, which may be null.
bool player_DetectLength(Machine& m, const DetectSettings& settings, const PeriodEndListener* listener,
                         DetectOutcome& outcome);
