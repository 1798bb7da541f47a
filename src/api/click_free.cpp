// SPDX-License-Identifier: MIT
// The click-free stage's high-pass chain.
#include "api/click_free.h"

namespace {

// The corner frequency. The engine's output holds a DC level that moves
// only when the tune changes a volume or starts and stops its voices; the
// stage must remove it without touching the bass. At 5 Hz the response is
// -0.26 dB at 20 Hz and -0.04 dB at 50 Hz, and a level step decays with a
// time constant of 32 ms: the jump from the silent level -16384 to 0 at a
// song's start is taken out by starting the filter on that level, and one
// volume step of one voice (1024) has faded below half a 16-bit step
// (ln(2048) time constants) 240 ms after it. Over one block of 32768
// frames an instance forgets its start by a factor of exp(-23.3), about
// 7e-11: a full-scale difference shrinks to 2e-6 of a 16-bit step.
// The pole of the filter, exp(-2 pi 5 / 44100), as a constant: the
// libraries keep no data that is computed at start-up.
constexpr double kPole = 0.9992878743953528;

// The filter is y[n] = a * y[n-1] + a * (x[n] - x[n-1]): a one-pole,
// one-zero high-pass whose input step is shared by both instances, so that
// each instance is one multiply and one add per sample.
inline void stepBoth(ClickFreeStream& s, const int16_t* x, float* out) {
    for (int side = 0; side < 2; ++side) {
        const double v = x[side];
        const double d = kPole * (v - s.x1[side]);
        s.x1[side] = v;
        s.next[side] = kPole * s.next[side] + d;
        s.current[side] = kPole * s.current[side] + d;
        out[side] = static_cast<float>(s.current[side] * (1.0 / 32768.0));
    }
}

}  // namespace

void clickFree_Run(ClickFreeStream& s, int64_t frame, const int16_t* in, float* out, size_t n) {
    if (s.at != frame) {
        s.started = false;
        s.nextRunning = false;
    }
    for (size_t i = 0; i < n;) {
        const int64_t f = frame + int64_t(i);
        if (!s.started) {
            // As if the input had always stood at this frame's level.
            s.x1[0] = in[2 * i];
            s.x1[1] = in[2 * i + 1];
            s.current[0] = s.current[1] = 0.0;
            s.started = true;
        }
        const bool blockStart = f % kClickFreeBlock == 0;
        if (blockStart && s.nextRunning) {
            // The instance that has run for one block takes over.
            s.current[0] = s.next[0];
            s.current[1] = s.next[1];
        }
        stepBoth(s, in + 2 * i, out + 2 * i);
        if (blockStart) {
            // A new instance starts here: its output at its first frame is 0.
            s.next[0] = s.next[1] = 0.0;
            s.nextRunning = true;
        }
        ++i;
        // Up to the next block start, with no decision inside.
        const int64_t toBlock = kClickFreeBlock - (frame + int64_t(i)) % kClickFreeBlock;
        const size_t end = size_t(toBlock) < n - i ? i + size_t(toBlock) : n;
        for (; i < end; ++i) stepBoth(s, in + 2 * i, out + 2 * i);
    }
    s.at = frame + int64_t(n);
}
