/* SPDX-License-Identifier: MIT */
// Integrated loudness (EBU R128) and sample peak of stereo sound, through
// libebur128.
#pragma once

#include <cstddef>
#include <cstdint>

class LoudnessMeter {
public:
    explicit LoudnessMeter(int rate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const int16_t* frames, size_t count);
    void add(const float* frames, size_t count);
    // In LUFS; -infinity for silence (or for less than 400 ms of sound).
    double integrated() const;
    // The largest sample magnitude, 1.0 being full scale.
    double peak() const;

private:
    void* state_;  // ebur128_state*
};

// The gain in dB that takes `lufs` to `target`; 0 for silence.
double loudness_GainTo(double lufs, double target);
// ReplayGain's reference: a track gain takes a track to -18 LUFS.
constexpr double kReplayGainReference = -18.0;
