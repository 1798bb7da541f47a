// SPDX-License-Identifier: MIT
// Polynomial tables, reset values and the end-of-frame fold.
#include <cstring>
#include <memory>

#include "pokey_fixture.h"
#include "tune/tune.h"

TEST(PokeyTables, Poly17StartsWithTheRegisterRuns) {
    const uint8_t* p = kPolyTables.poly17;
    // The index i carries on from one run to the next, so the five runs cover 17 + 12 + 5 + 7 + 10
    // = 51 entries and the check after the loop looks at entry 51.
    const struct { uint8_t value; int length; } runs[] = {{15, 17}, {0, 12}, {15, 5}, {0, 7}, {15, 10}};
    int i = 0;
    for (auto run : runs) {
        for (int k = 0; k < run.length; ++k, ++i) ASSERT_EQ(p[i], run.value) << "entry " << i;
    }
    EXPECT_NE(p[i], 15) << "the fifth run must end after 10 entries";
}

// A 17-bit shift register that passes through each non-zero state once has a period of 2^17 - 1 =
// 131071, with 65536 ones and 65535 zeros. The first 512 entries are counted apart because a mask
// of 511 reaches just those.
TEST(PokeyTables, Poly17CountsAndPeriod) {
    const uint8_t* p = kPolyTables.poly17;
    int ones = 0, first512 = 0, other = 0;
    for (int i = 0; i < 131071; ++i) {
        ones += p[i] == 15;
        other += p[i] != 15 && p[i] != 0;
        if (i < 512) first512 += p[i] == 15;
    }
    EXPECT_EQ(ones, 65536);
    EXPECT_EQ(first512, 248);
    EXPECT_EQ(other, 0);
    // An index masked with 131071 can reach entry 131071, one past the period, so the table needs
    // this repeat of its first entry.
    EXPECT_EQ(p[131071], 15);
    EXPECT_EQ(p[131071], p[0]);
}

// The short patterns must repeat without a seam. Entry 35999 is 2399 * 15 + 14 in one table and
// 1161 * 31 + 8 in the other, which is why it equals pattern entries 14 and 8.
TEST(PokeyTables, StretchedPatterns) {
    const PolyTables& t = kPolyTables;
    EXPECT_EQ(t.poly4[15], t.poly4[0]);
    EXPECT_EQ(t.poly4[0], 15);
    EXPECT_EQ(t.poly4[4], 0);
    EXPECT_EQ(t.poly5[31], t.poly5[0]);
    EXPECT_EQ(t.poly5[35999], kPoly5Pattern[8]);
    EXPECT_EQ(t.poly5[35999], 15);
    EXPECT_EQ(t.poly4[35999], kPoly4Pattern[14]);
    EXPECT_EQ(t.poly4[35999], 0);
    for (uint32_t i = 0; i < kPolyTableSize; ++i) {
        ASSERT_EQ(t.poly4[i], kPoly4Pattern[i % 15]) << i;
        ASSERT_EQ(t.poly5[i], kPoly5Pattern[i % 31]) << i;
    }
}

namespace {

// Gives every field the reset sets a value other than its reset value, and the
// output filter and timer flag values of their own.
void dirty(PokeyChip& chip) {
    std::memset(chip.audf, 0x55, sizeof chip.audf);
    chip.audctl = 0xE7;  // no join bits: the counters stay 1
    writeRegs(chip, {{0, 0x12}, {1, 0xFF}, {3, 0xAF}, {5, 0x3C}, {7, 0xEE}, {14, 0xFF}});
    // IRQEN is already 0xFF here, so this sets the pending flag along with the status bits.
    pokey_RaiseIrq(chip, 0xFF);
    chip.output.word = 0x0F0F0F0F;
    chip.highPassLatch.word = 0x0F0F0F0F;
    chip.cycle = 12345;
    chip.basePhase = 17;
    chip.poly4Offset = chip.poly5Offset = 99;
    chip.sampleAccumulator = 777;
    chip.filterLevel = 1234.5;
    chip.timerFlag = 1;
}

// The chip must have gone through dirty() and then a reset: the last two checks expect the filter
// level and timer flag that dirty() gave it.
void expectResetValues(const PokeyChip& chip) {
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(chip.audf[c], 0u);
        EXPECT_EQ(chip.audc[c], 0);
        EXPECT_EQ(chip.reload[c], 1);
        EXPECT_EQ(chip.counter[c], 1u);
        EXPECT_EQ(chip.outputRule[c], 0);
        EXPECT_EQ(chip.ruleRoutine[c], outputRuleRoutines[c][0]);
    }
    // AUDC 0 selects rule 0, which is not a tone, so the channels stay audible even at period 1.
    EXPECT_EQ(chip.audible.word, 0x0F0F0F0Fu);
    EXPECT_EQ(chip.output.word, 0u);
    EXPECT_EQ(chip.volume.word, 0u);
    EXPECT_EQ(chip.volumeOnly.word, 0u);
    EXPECT_EQ(chip.highPass.word, 0u);
    EXPECT_EQ(chip.highPassLatch.word, 0u);
    EXPECT_EQ(chip.audctl, 0);
    EXPECT_EQ(chip.irqen, 0);
    EXPECT_EQ(chip.irqst, 0);
    EXPECT_EQ(chip.irqPending, 0);
    EXPECT_EQ(chip.baseDivider, 28u);
    EXPECT_EQ(chip.poly17Mask, 131071u);
    EXPECT_EQ(chip.cycle, 0u);
    EXPECT_EQ(chip.basePhase, 0u);
    EXPECT_EQ(chip.poly4Offset, 0u);
    EXPECT_EQ(chip.poly5Offset, 0u);
    EXPECT_EQ(chip.sampleAccumulator, 0);
    // Not part of the reset: a tune load keeps them.
    EXPECT_EQ(chip.filterLevel, 1234.5);
    EXPECT_EQ(chip.timerFlag, 1);
}

}  // namespace

TEST(PokeyReset, LeavesTheResetValues) {
    PokeyChip chip = pokey_PowerOn();
    dirty(chip);
    pokey_Reset(chip);
    expectResetValues(chip);
}

// Placing a tune resets both chips and starts the ring's writer over.
TEST(PokeyReset, PlacingATuneResetsBothChipsAndTheRing) {
    auto m = std::make_unique<Machine>();
    machine_PowerOn(*m);
    for (PokeyChip& chip : m->chips) dirty(chip);
    // A non-zero index lets the last check see that the writer starts over.
    m->ring.writeIndex = 300;

    // A failed parse is placed as far as it was read, with the same reset.
    auto t = std::make_unique<Tune>();
    const char bytes[] = "not a tune\n";
    ASSERT_NE(tune_Parse(*t, reinterpret_cast<const uint8_t*>(bytes), sizeof bytes - 1), kTuneOk);
    machine_PlaceTune(*m, *t);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "chip " << i);
        expectResetValues(m->chips[i]);
    }
    EXPECT_EQ(m->ring.writeIndex, 0u);
}

TEST(PokeyReset, OldAudctlRestartsUpperChannelCounters) {
    // The reset takes AUDCTL to 0, so a join bit set in the old value changes, and the pair's
    // upper counter starts at 2 as it does after an AUDCTL store. The clock bit in 0x50 makes no
    // difference from 0x10.
    const struct { uint8_t oldAudctl; uint32_t counters[4]; } cases[] = {
        {0x00, {1, 1, 1, 1}}, {0x10, {1, 2, 1, 1}}, {0x08, {1, 1, 1, 2}},
        {0x18, {1, 2, 1, 2}}, {0x50, {1, 2, 1, 1}}, {0xE7, {1, 1, 1, 1}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.oldAudctl));
        const PokeyChip chip = freshChip(k.oldAudctl);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(chip.counter[c], k.counters[c]) << "channel " << c + 1;
        EXPECT_EQ(chip.audctl, 0);
    }
}

// The fold keeps the cycle count and sets each offset so that offset plus cycle is the position in
// the pattern: 35568 is 2371 * 15 + 3 and 1147 * 31 + 11. The offset alone wraps below zero as an
// unsigned number, so the checks use the sum.
TEST(PokeyEndFrame, FoldAfterAFullFrame) {
    ChipBench bench;
    PokeyChip& chip = bench.chip;
    bench.collect(35568);
    pokey_EndFrame(chip);
    EXPECT_EQ(chip.cycle, 35568u);
    EXPECT_EQ(chip.poly4Offset + chip.cycle, 3u);
    EXPECT_EQ(chip.poly5Offset + chip.cycle, 11u);

    const PokeyChip before = chip;
    pokey_EndFrame(chip);
    EXPECT_EQ(chip.cycle, before.cycle);
    EXPECT_EQ(chip.poly4Offset, before.poly4Offset);
    EXPECT_EQ(chip.poly5Offset, before.poly5Offset);
}

TEST(PokeyEndFrame, ClearsBit31AndKeepsPositionsInsidePatterns) {
    PokeyChip chip = freshChip();
    // Since 2^31 leaves 8 modulo 15 and 2 modulo 31, positions taken with the bit still set would
    // come out as 9 and 21 instead of 1 and 19.
    chip.cycle = 0x80000005u;
    chip.poly4Offset = 40001u;
    chip.poly5Offset = 123456u;
    pokey_EndFrame(chip);
    EXPECT_EQ(chip.cycle, 5u);
    // Positions are taken after bit 31 is cleared: 40006 mod 15, 123461 mod 31.
    EXPECT_EQ(chip.poly4Offset + chip.cycle, 1u);
    EXPECT_EQ(chip.poly5Offset + chip.cycle, 19u);
}
