// SPDX-License-Identifier: MIT
// Pure tones against the hardware's published frequency formulas, measured
// from the rendered 44100 Hz samples.
#include <cmath>

#include "pokey_fixture.h"

namespace {

constexpr double kMachineClock = 1773447.0;
constexpr double kSampleRate = kMachineClock * 65536.0 / 2635478.0;

// Renders about `seconds` of sound the way the frame driver paces the chip:
// scanlines of 114 machine cycles and a fold after each 312-line frame.
std::vector<int16_t> render(ChipBench& bench, double seconds) {
    std::vector<int16_t> out;
    const int frames = static_cast<int>(seconds * kMachineClock / 35568.0);
    for (int f = 0; f < frames; ++f) {
        const auto part = bench.collect(35568);
        out.insert(out.end(), part.begin(), part.end());
        pokey_EndFrame(bench.chip);
    }
    return out;
}

// Frequency from the rising edges of the square wave: the number of whole
// periods between the first and the last edge over the time between them.
double measureFrequency(const std::vector<int16_t>& s) {
    // Silence is -16384 and a full-volume high level -1024; thresholds well
    // inside that range give one rising edge per period.
    bool high = false;
    long first = -1, last = -1, edges = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!high && s[i] > -6000) {
            high = true;
            if (first < 0) first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++edges;
        } else if (high && s[i] < -11000) {
            high = false;
        }
    }
    if (edges < 2) return 0.0;
    return (edges - 1) * kSampleRate / static_cast<double>(last - first);
}

struct ToneCase {
    const char* name;
    std::vector<std::pair<int, int>> writes;
    double expected;
};

}  // namespace

TEST(PokeyFrequency, PureTonesMatchTheFormulas) {
    const ToneCase cases[] = {
        {"64 kHz, AUDF1 9", {{0, 9}, {1, 0xAF}}, kMachineClock / (56 * 10)},
        {"64 kHz, AUDF1 99", {{0, 99}, {1, 0xAF}}, kMachineClock / (56 * 100)},
        {"64 kHz, AUDF4 20", {{6, 20}, {7, 0xAF}}, kMachineClock / (56 * 21)},
        {"15 kHz, AUDF1 2", {{8, 0x01}, {0, 2}, {1, 0xAF}}, kMachineClock / (224 * 3)},
        {"15 kHz, AUDF2 19", {{8, 0x01}, {2, 19}, {3, 0xAF}}, kMachineClock / (224 * 20)},
        {"15 kHz, AUDF3 4", {{8, 0x01}, {4, 4}, {5, 0xAF}}, kMachineClock / (224 * 5)},
        {"1.79 MHz channel 1, AUDF1 200", {{8, 0x40}, {0, 200}, {1, 0xAF}}, kMachineClock / (2 * 204)},
        {"1.79 MHz channel 1, AUDF1 252", {{8, 0x40}, {0, 252}, {1, 0xAF}}, kMachineClock / (2 * 256)},
        {"1.79 MHz channel 3, AUDF3 250", {{8, 0x20}, {4, 250}, {5, 0xAF}}, kMachineClock / (2 * 254)},
        {"1.79 MHz joined 1+2, 2/0", {{8, 0x50}, {0, 0}, {2, 2}, {3, 0xAF}}, kMachineClock / (2 * (512 + 0 + 7))},
        {"1.79 MHz joined 1+2, 0/200", {{8, 0x50}, {0, 200}, {2, 0}, {3, 0xAF}}, kMachineClock / (2 * (200 + 7))},
        {"1.79 MHz joined 3+4, 1/52", {{8, 0x28}, {4, 52}, {6, 1}, {7, 0xAF}}, kMachineClock / (2 * (256 + 52 + 7))},
        {"64 kHz joined 1+2, 1/0", {{8, 0x10}, {0, 0}, {2, 1}, {3, 0xAF}}, kMachineClock / (56 * 257)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ChipBench bench;
        writeRegs(bench.chip, k.writes);
        const double f = measureFrequency(render(bench, 3.0));
        EXPECT_NEAR(f / k.expected, 1.0, 2e-4) << "measured " << f << " Hz, expected " << k.expected << " Hz";
    }
}

// With the clocks above, the lower channel of a joined pair keeps its 8-bit
// period at the base clock, and is silenced in a fast joined pair.
TEST(PokeyFrequency, JoinedLowerChannel) {
    ChipBench slow;
    writeRegs(slow.chip, {{8, 0x10}, {0, 9}, {1, 0xAF}, {2, 1}});
    EXPECT_NEAR(measureFrequency(render(slow, 2.0)) / (kMachineClock / (56 * 10)), 1.0, 2e-4);

    ChipBench fast;
    writeRegs(fast.chip, {{8, 0x50}, {0, 200}, {1, 0xAF}, {2, 1}});
    for (int16_t s : render(fast, 0.5)) ASSERT_EQ(s, kSilence);
}
