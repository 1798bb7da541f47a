// SPDX-License-Identifier: MIT
// No resampler: the plug-in module's build, which plays at 44100 Hz only.
#include "api/resample/resampler.h"

bool resampler_Available() { return false; }
Resampler* resampler_Create(int) { return nullptr; }
void resampler_Delete(Resampler*) {}
void resampler_Clear(Resampler*) {}
bool resampler_Process(Resampler*, const float*, size_t, size_t&, float*, size_t, size_t&) { return false; }
double resampler_Delay(Resampler*) { return 0; }
