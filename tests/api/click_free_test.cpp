// SPDX-License-Identifier: MIT
// The click-free stage's filter chain: its response where the bass lives,
// the silent level taken out from the first frame, and the hand-over from
// instance to instance at every block start, which must stay far below a
// 16-bit step of what one endless filter would give.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "api/click_free.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Frames of a tone on both sides around a level, as 16-bit samples.
std::vector<int16_t> tone(double hz, double amplitude, double level, size_t frames) {
    std::vector<int16_t> pcm(2 * frames);
    for (size_t i = 0; i < frames; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = int16_t(std::lround(level + amplitude * std::sin(2 * kPi * hz * double(i) / 44100)));
    return pcm;
}

std::vector<float> filtered(const std::vector<int16_t>& pcm) {
    ClickFreeStream s;
    std::vector<float> out(pcm.size());
    // In uneven pieces, as renders cut it.
    for (size_t done = 0, k = 0; done < pcm.size() / 2; ++k) {
        const size_t n = std::min<size_t>(pcm.size() / 2 - done, 300 + 701 * (k % 5));
        clickFree_Run(s, int64_t(done), pcm.data() + 2 * done, out.data() + 2 * done, n);
        done += n;
    }
    return out;
}

double peak(const std::vector<float>& out, size_t from) {
    double p = 0;
    for (size_t i = 2 * from; i < out.size(); i += 2) p = std::max(p, std::fabs(double(out[i])) * 32768);
    return p;
}

}  // namespace

TEST(ClickFree, PassesTheBassAndTakesOutTheLevel) {
    const struct {
        double hz, minDb, maxDb;
    } cases[] = {{20, -0.40, -0.15}, {50, -0.10, 0.0}, {1000, -0.01, 0.0}, {2, -9.0, -4.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        const std::vector<float> out = filtered(tone(c.hz, 8000, -16384, 4 * 44100));
        const double db = 20 * std::log10(peak(out, 2 * 44100) / 8000);
        EXPECT_GE(db, c.minDb);
        EXPECT_LE(db, c.maxDb);
    }
    // A steady level is 0 from the first frame on.
    const std::vector<float> silent = filtered(std::vector<int16_t>(2 * 44100, -16384));
    EXPECT_EQ(peak(silent, 0), 0.0);
}

// Against one filter that never restarts: past the first block, where the
// chain's first instance is that filter, the instances agree with it to far
// below a 16-bit step, so no block start can be heard.
TEST(ClickFree, HandOversAreInaudible) {
    std::vector<int16_t> pcm(2 * 5 * kClickFreeBlock);
    uint32_t r = 12345;
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        r = r * 1664525u + 1013904223u;  // a busy signal: steps of the level and noise
        const int level = (i / 9000) % 2 ? -16384 : 4000;
        pcm[2 * i] = int16_t(level + int(r >> 20) - 2048);
        pcm[2 * i + 1] = int16_t(-level / 2 + int((r >> 8) & 0xFFF) - 2048);
    }
    const std::vector<float> chain = filtered(pcm);
    const double a = 0.9992878743953528;
    double y[2] = {0, 0}, x1[2] = {double(pcm[0]), double(pcm[1])}, worst = 0;
    for (size_t i = 0; i < pcm.size() / 2; ++i)
        for (int side = 0; side < 2; ++side) {
            const double v = pcm[2 * i + side];
            y[side] = a * y[side] + a * (v - x1[side]);
            x1[side] = v;
            worst = std::max(worst, std::fabs(y[side] - double(chain[2 * i + side]) * 32768));
        }
    EXPECT_LT(worst, 0.01);
}
