// SPDX-License-Identifier: MIT
// Periods far longer than a frame between two end-of-frame folds: the 4- and
// 5-bit pattern positions must stay inside their tables and keep reading the
// patterns. Run under the asan preset, an out-of-table read is also reported.
#include "pokey_fixture.h"

namespace {

constexpr uint32_t kLongPeriodLines = 65535;

// Channel 1 takes the 4-bit pattern at every reload (machine clock, period 4);
// channel 3 toggles on the 5-bit pattern (machine clock, period 5); channel 2
// samples the 4-bit pattern when the 5-bit one is high (base clock, period 1).
void setUpPatternChannels(PokeyChip& chip) {
    writeRegs(chip, {{8, 0x60}, {0, 0}, {1, 0xCF}, {4, 1}, {5, 0x2F}, {2, 0}, {3, 0x4F}});
}

struct PatternModel {
    uint8_t out[3] = {0, 0, 0};  // channels 1, 3, 2
    uint32_t nextBase = 28;
    void step(uint32_t t) {
        const uint8_t p4 = kPoly4Pattern[t % 15], p5 = kPoly5Pattern[t % 31];
        if (t % 4 == 1) out[0] = p4;
        if (t % 5 == 1) out[1] ^= p5;
        if (t == nextBase) {
            nextBase += 28;
            if (p5) out[2] = p4;
        }
    }
};

}  // namespace

TEST(PokeyLongPeriod, PatternsHoldOver65535Scanlines) {
    ChipBench bench;
    PokeyChip& chip = bench.chip;
    setUpPatternChannels(chip);
    pokey_EndFrame(chip);
    PatternModel model;
    uint32_t t = 0;
    for (uint32_t line = 0; line < kLongPeriodLines; ++line) {
        bench.run(114);
        for (int i = 0; i < 114; ++i) model.step(++t);
        ASSERT_EQ(chip.output.ch[0], model.out[0]) << "line " << line;
        ASSERT_EQ(chip.output.ch[2], model.out[1]) << "line " << line;
        ASSERT_EQ(chip.output.ch[1], model.out[2]) << "line " << line;
        ASSERT_LT(chip.poly4Offset + chip.cycle, kPolyTableSize);
        ASSERT_LT(chip.poly5Offset + chip.cycle, kPolyTableSize);
    }
    pokey_EndFrame(chip);
    EXPECT_EQ(chip.cycle, kLongPeriodLines * 114);
    EXPECT_EQ(chip.poly4Offset + chip.cycle, chip.cycle % 15);
    EXPECT_EQ(chip.poly5Offset + chip.cycle, chip.cycle % 31);
}

// Folding inside a run changes no sample: a long period gives the same PCM as
// the same time cut into frames with a fold after each, and as one single call.
TEST(PokeyLongPeriod, SamplesMatchFramedAndSingleCallRuns) {
    const uint64_t cycles = uint64_t{kLongPeriodLines} * 114;

    ChipBench framed;
    setUpPatternChannels(framed.chip);
    std::vector<int16_t> expected;
    for (uint64_t done = 0; done < cycles; done += 35568) {
        const uint64_t n = std::min<uint64_t>(35568, cycles - done);
        const auto part = framed.collect(n);
        expected.insert(expected.end(), part.begin(), part.end());
        pokey_EndFrame(framed.chip);
    }
    ASSERT_GT(expected.size(), 185000u);

    ChipBench unframed;
    setUpPatternChannels(unframed.chip);
    pokey_EndFrame(unframed.chip);
    const auto scanlines = unframed.collect(cycles);
    EXPECT_TRUE(scanlines == expected);

    ChipBench single;
    setUpPatternChannels(single.chip);
    pokey_EndFrame(single.chip);
    const auto once = single.collect(cycles, static_cast<uint32_t>(cycles));
    EXPECT_TRUE(once == expected);
}
