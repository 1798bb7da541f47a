/* SPDX-License-Identifier: MIT */
// The resampler behind output rates other than 44100 Hz: interleaved stereo
// floats from 44100 Hz to another rate. Two builds of it: one over libsoxr
// (soxr.cpp) for the libraries, and one without (none.cpp) for the plug-in
// module, which plays at 44100 Hz only and so carries no resampling library.
#pragma once

#include <cstddef>

struct Resampler;

// Whether this build has a resampler at all.
bool resampler_Available();
// A resampler from 44100 Hz to `rate`, or null (out of memory, or a build
// without one).
Resampler* resampler_Create(int rate);
void resampler_Delete(Resampler* r);  // null is allowed
// Ready for a fresh signal.
void resampler_Clear(Resampler* r);
// Takes up to inFrames frames, gives up to room frames; false on failure.
bool resampler_Process(Resampler* r, const float* in, size_t inFrames, size_t& used, float* out, size_t room,
                       size_t& made);
// Output frames taken in but not yet given out.
double resampler_Delay(Resampler* r);
