// SPDX-License-Identifier: MIT
// The resampler over libsoxr, at its very-high-quality setting, one thread.
#include <soxr.h>

#include <new>

#include "api/resample/resampler.h"

struct Resampler {
    soxr_t soxr;
};

bool resampler_Available() { return true; }

Resampler* resampler_Create(int rate) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    // One thread: a player is used from one thread at a time.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t soxr = soxr_create(44100, rate, 2, &error, &io, &quality, &runtime);
    if (error || !soxr) {
        soxr_delete(soxr);
        return nullptr;
    }
    Resampler* r = new (std::nothrow) Resampler{soxr};
    if (!r) soxr_delete(soxr);
    return r;
}

void resampler_Delete(Resampler* r) {
    if (!r) return;
    soxr_delete(r->soxr);
    delete r;
}

void resampler_Clear(Resampler* r) { soxr_clear(r->soxr); }

bool resampler_Process(Resampler* r, const float* in, size_t inFrames, size_t& used, float* out, size_t room,
                       size_t& made) {
    return soxr_process(r->soxr, in, inFrames, &used, out, room, &made) == nullptr;
}

double resampler_Delay(Resampler* r) { return soxr_delay(r->soxr); }
