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

inline void fresh(HighPass& h, const int16_t* x) {
    h.x1[0] = x[0];
    h.x1[1] = x[1];
    h.y[0] = h.y[1] = 0.0;
}

inline double step(HighPass& h, int side, double x) {
    h.y[side] = kPole * (h.y[side] + x - h.x1[side]);
    h.x1[side] = x;
    return h.y[side];
}

}  // namespace

void clickFree_Run(ClickFreeStream& s, int64_t frame, const int16_t* in, float* out, size_t n) {
    if (s.at != frame) {
        s.started = false;
        s.nextRunning = false;
    }
    size_t i = 0;
    while (i < n) {
        const int64_t f = frame + int64_t(i);
        if (!s.started) {
            fresh(s.current, in + 2 * i);
            s.started = true;
        }
        if (f % kClickFreeBlock == 0) {
            // A block starts: the instance that has run for one block takes
            // over, and a new one starts.
            if (s.nextRunning) s.current = s.next;
            fresh(s.next, in + 2 * i);
            s.nextRunning = true;
        }
        // Up to the next block start, with no decision inside.
        const int64_t toBlock = kClickFreeBlock - f % kClickFreeBlock;
        const size_t run = size_t(toBlock) < n - i ? size_t(toBlock) : n - i;
        const int16_t* x = in + 2 * i;
        float* y = out + 2 * i;
        if (s.nextRunning) {
            for (size_t k = 0; k < run; ++k)
                for (int side = 0; side < 2; ++side) {
                    const double v = x[2 * k + side];
                    step(s.next, side, v);
                    y[2 * k + side] = static_cast<float>(step(s.current, side, v) * (1.0 / 32768.0));
                }
        } else {
            for (size_t k = 0; k < run; ++k)
                for (int side = 0; side < 2; ++side)
                    y[2 * k + side] = static_cast<float>(step(s.current, side, x[2 * k + side]) * (1.0 / 32768.0));
        }
        i += run;
    }
    s.at = frame + int64_t(n);
}
