// SPDX-License-Identifier: MIT
#include "loudness.h"

#include <ebur128.h>

#include <cmath>

static ebur128_state* stateOf(void* p) { return static_cast<ebur128_state*>(p); }

// Integrated loudness and sample peak each need their mode bit here. If the set-up fails, state_
// is null: add does nothing, integrated gives -infinity and peak gives 0.
LoudnessMeter::LoudnessMeter(int rate)
    : state_(ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK)) {}

LoudnessMeter::~LoudnessMeter() {
    ebur128_state* st = stateOf(state_);
    if (st) ebur128_destroy(&st);
}

void LoudnessMeter::add(const int16_t* frames, size_t count) {
    // count is in stereo frames, so frames holds 2 * count interleaved samples.
    if (state_ && count > 0) ebur128_add_frames_short(stateOf(state_), frames, count);
}

void LoudnessMeter::add(const float* frames, size_t count) {
    if (state_ && count > 0) ebur128_add_frames_float(stateOf(state_), frames, count);
}

double LoudnessMeter::integrated() const {
    double lufs = -HUGE_VAL;
    if (!state_ || ebur128_loudness_global(stateOf(state_), &lufs) != EBUR128_SUCCESS) return -HUGE_VAL;
    return lufs;
}

double LoudnessMeter::peak() const {
    double peak = 0, channel = 0;
    // The louder channel decides: peaks of 0.5 and 0.8 give 0.8.
    for (unsigned c = 0; state_ && c < 2; ++c)
        if (ebur128_sample_peak(stateOf(state_), c, &channel) == EBUR128_SUCCESS && channel > peak) peak = channel;
    return peak;
}

// From -23 LUFS to -18 is +5 dB; silence would otherwise ask for infinite gain.
double loudness_GainTo(double lufs, double target) { return std::isfinite(lufs) ? target - lufs : 0.0; }
