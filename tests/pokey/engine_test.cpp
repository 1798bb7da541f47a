// SPDX-License-Identifier: MIT
// The cycle engine: timing after reset, output rules, mixer, filter and the
// base clock across calls.
#include <cmath>
#include <cstring>

#include "pokey_fixture.h"

namespace {

// Steps the chip one machine cycle per call and lists the cycles (counted
// from 1) after which pred(chip) holds.
template <typename Pred> std::vector<uint32_t> cyclesWhere(ChipBench& bench, uint32_t cycles, Pred pred) {
    std::vector<uint32_t> hits;
    for (uint32_t i = 1; i <= cycles; ++i) {
        bench.run(1);
        if (pred(bench.chip)) hits.push_back(i);
    }
    return hits;
}

}  // namespace

TEST(PokeyTiming, SamplesInCycles1_41_81) {
    ChipBench bench;
    uint32_t last = bench.sink.writeIndex;
    const auto hits = cyclesWhere(bench, 114, [&](PokeyChip&) {
        const bool wrote = bench.sink.writeIndex != last;
        last = bench.sink.writeIndex;
        return wrote;
    });
    EXPECT_EQ(hits, (std::vector<uint32_t>{1, 41, 81}));

    ChipBench again;
    again.run(114);
    EXPECT_EQ(again.sink.writeIndex, 3u);
}

TEST(PokeyTiming, FramesAlternate885And884Samples) {
    ChipBench bench;
    for (int frame = 0; frame < 6; ++frame) {
        const size_t n = bench.collect(35568).size();
        EXPECT_EQ(n, frame % 2 == 0 ? 885u : 884u) << "frame " << frame;
        pokey_EndFrame(bench.chip);
    }
}

TEST(PokeyTiming, RingStepAndWrap) {
    ChipBench bench;
    bench.sink.step = 2;
    bench.run(114);
    EXPECT_EQ(bench.sink.writeIndex, 6u);
    bench.sink.writeIndex = kSampleRingSize - 3;
    bench.samples[1] = 1;
    bench.run(114);  // 3 samples: at size-3, size-1, then 1
    EXPECT_EQ(bench.sink.writeIndex, 3u);
    EXPECT_EQ(bench.samples[1], kSilence);
}

TEST(PokeyTiming, TimerFlagFirstInCycle28) {
    ChipBench bench;
    const auto hits = cyclesWhere(bench, 60, [](PokeyChip& c) {
        const bool set = c.timerFlag;
        c.timerFlag = 0;
        return set;
    });
    EXPECT_EQ(hits, (std::vector<uint32_t>{28, 56}));
}

TEST(PokeyTiming, ToneReloadsEveryTenBaseTicks) {
    ChipBench bench;
    writeRegs(bench.chip, {{0, 9}, {1, 0xAF}});
    uint8_t last = bench.chip.output.ch[0];
    const auto hits = cyclesWhere(bench, 900, [&](PokeyChip& c) {
        const bool changed = c.output.ch[0] != last;
        last = c.output.ch[0];
        return changed;
    });
    EXPECT_EQ(hits, (std::vector<uint32_t>{28, 308, 588, 868}));
}

TEST(PokeyTiming, SlowBaseClockTicksEvery112) {
    ChipBench bench;
    writeRegs(bench.chip, {{8, 0x01}, {1, 0xAF}});
    uint8_t last = 0;
    const auto hits = cyclesWhere(bench, 400, [&](PokeyChip& c) {
        const bool changed = c.output.ch[0] != last;
        last = c.output.ch[0];
        return changed;
    });
    EXPECT_EQ(hits, (std::vector<uint32_t>{112, 224, 336}));
}

TEST(PokeyFilter, SilenceIsMinus16384) {
    ChipBench bench;
    writeRegs(bench.chip, {{0, 3}, {1, 0xA0}, {3, 0x80}, {5, 0x20}, {7, 0x40}});
    for (int16_t s : bench.collect(35568)) ASSERT_EQ(s, kSilence);
}

TEST(PokeyFilter, OneVolumeOnlyChannelSettles) {
    ChipBench bench;
    PokeyChip& chip = bench.chip;
    writeRegs(chip, {{1, 0x1F}});
    const auto s = bench.collect(114 * 30);
    ASSERT_GE(s.size(), 60u);
    EXPECT_EQ(s[0], -8026);
    EXPECT_EQ(s[1], -4216);
    EXPECT_EQ(s[2], -2480);
    EXPECT_EQ(s[3], -1688);
    EXPECT_NE(s[46], -1024);
    EXPECT_EQ(s[47], -1024);
    for (size_t i = 47; i < s.size(); ++i) EXPECT_EQ(s[i], -1024) << i;
    EXPECT_EQ(chip.filterLevel, 7680.0);
}

// Four volume-only channels at 15 make the level 30720, whose sample
// 2 x 30720 - 16384 lies past the top of 16 bits: every sample from the
// third on is clipped to 32767, both while the filter moves and once it has
// settled on the level (a path of its own in the event engine), in both
// engines.
TEST(PokeyFilter, FourFullChannelsClip) {
    for (bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "per-cycle engine" : "event engine");
        ChipBench bench;
        bench.reference = reference;
        writeRegs(bench.chip, {{1, 0x1F}, {3, 0x1F}, {5, 0x1F}, {7, 0x1F}});
        const auto s = bench.collect(114 * 40);
        ASSERT_GE(s.size(), 100u);
        EXPECT_EQ(s[0], 17052);
        EXPECT_EQ(s[1], 32292);
        for (size_t i = 2; i < s.size(); ++i) ASSERT_EQ(s[i], 32767) << i;
        EXPECT_EQ(bench.chip.filterLevel, 30720.0) << "the filter settled within the run";
    }
}

// One sample from filterLevel 0 after setting the channel words directly.
TEST(PokeyMixer, LevelWordCases) {
    const struct {
        const char* name;
        uint32_t output, audible, volumeOnly, volume, highPass, latch;
        int level;
    } cases[] = {
        {"all outputs high", 0x0F0F0F0F, 0x0F0F0F0F, 0, 0x0C0D0E0F, 0, 0, 54},
        {"volume-only beats silence", 0, 0, 0x0F0F0F0F, 0x0C0D0E0F, 0, 0, 54},
        {"inaudible output", 0x0F0F0F0F, 0x0F0F000F, 0, 0x0C0D0E0F, 0, 0, 15 + 13 + 12},
        {"inaudible but volume-only", 0x0F0F0F0F, 0, 0x00000F00, 0x0C0D0E0F, 0, 0, 14},
        {"high-pass equal latch cancels", 0x0F0F0F0F, 0x0F0F0F0F, 0, 0x0F0F0F0F, 0x00000F0F, 0x00000F0F, 30},
        {"high-pass differing latch sounds", 0x0F0F0000, 0x0F0F0F0F, 0, 0x0F0F0F0F, 0x00000F0F, 0x00000F0F, 60},
        {"latch alone without high-pass", 0x00000000, 0x0F0F0F0F, 0, 0x0F0F0F0F, 0, 0x00000F0F, 0},
        {"single channel 4", 0x0F000000, 0x0F0F0F0F, 0, 0x09000000, 0, 0, 9},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ChipBench bench;
        PokeyChip& chip = bench.chip;
        chip.output.word = k.output;
        chip.audible.word = k.audible;
        chip.volumeOnly.word = k.volumeOnly;
        chip.volume.word = k.volume;
        chip.highPass.word = k.highPass;
        chip.highPassLatch.word = k.latch;
        chip.counter[0] = chip.counter[1] = chip.counter[2] = chip.counter[3] = 1000;
        bench.run(1);
        ASSERT_EQ(bench.sink.writeIndex, 1u);
        const int t = static_cast<int>(k.level * 512 * 0.54421768707483);
        EXPECT_EQ(bench.samples[0], std::max(-16384, std::min(32767, 2 * t - 16384)));
        EXPECT_EQ(chip.filterLevel, k.level * 512 * 0.54421768707483);
    }
}

TEST(PokeyHighPass, AlignedChannelThreeCancelsChannelOne) {
    for (uint8_t audctl : {0x04, 0x00}) {
        SCOPED_TRACE(audctl);
        ChipBench bench;
        PokeyChip& chip = bench.chip;
        writeRegs(chip, {{8, audctl}, {0, 9}, {4, 9}, {1, 0xAF}, {5, 0xA0}});
        bool sounded = false;
        for (int line = 0; line < 312 * 4; ++line) {
            for (int16_t s : bench.collect(114)) {
                if (audctl == 0x04) {
                    ASSERT_EQ(s, kSilence);
                }
                sounded |= s != kSilence;
            }
            if (audctl == 0x04) {
                ASSERT_EQ(chip.highPassLatch.ch[0], chip.output.ch[0]);
            }
        }
        EXPECT_EQ(sounded, audctl == 0x00);
    }
}

TEST(PokeyChannels, FastChannelTooShortIsSilent) {
    ChipBench bench;
    PokeyChip& chip = bench.chip;
    writeRegs(chip, {{8, 0x40}, {0, 0}, {1, 0xAF}});
    EXPECT_EQ(chip.reload[0], 4);
    EXPECT_EQ(chip.audible.ch[0], 0);
    int toggles = 0;
    uint8_t last = chip.output.ch[0];
    for (int line = 0; line < 312; ++line) {
        for (int16_t s : bench.collect(114)) ASSERT_EQ(s, kSilence);
        toggles += chip.output.ch[0] != last;
        last = chip.output.ch[0];
    }
    EXPECT_GT(chip.cycle, 0u);
    // 114 cycles is not a multiple of 8, so the flip-flop is seen both ways.
    EXPECT_GT(toggles, 100) << "the channel still runs, only its output is muted";

    writeRegs(chip, {{0, 76}});
    bool sounded = false;
    for (int16_t s : bench.collect(35568)) sounded |= s != kSilence;
    EXPECT_TRUE(sounded);
}

// Every output rule on every channel, against the patterns read directly:
// all four channels at the base clock with period 1 reload every 28 cycles.
TEST(PokeyRules, ReloadOutputsFollowThePatterns) {
    for (uint8_t audctl : {0x00, 0x80}) {
        for (int rule = 0; rule < 8; ++rule) {
            SCOPED_TRACE(testing::Message() << "AUDCTL " << int(audctl) << " rule " << rule);
            ChipBench bench;
            PokeyChip& chip = bench.chip;
            pokey_Write(chip, 0xD208, audctl);
            // Different starting outputs per channel, to catch a routine bound to
            // the wrong channel.
            for (int c = 0; c < 4; ++c) pokey_Write(chip, static_cast<uint16_t>(0xD201 + 2 * c), (rule << 5) | 0x0F);
            chip.output.word = 0x000F000F;
            uint8_t expected[4] = {15, 0, 15, 0};
            const uint32_t mask = audctl & 0x80 ? 511 : 131071;
            for (uint32_t t = 1; t <= 28 * 2000; ++t) {
                bench.run(1);
                if (t % 28 == 0) {
                    const uint8_t p4 = kPoly4Pattern[t % 15], p5 = kPoly5Pattern[t % 31];
                    const uint8_t p17 = kPolyTables.poly17[t & mask];
                    for (auto& o : expected) {
                        switch (rule) {
                            case 0: o = p5 ? p17 : o; break;
                            case 1: case 3: o ^= p5; break;
                            case 2: o = p5 ? p4 : o; break;
                            case 4: o = p17; break;
                            case 5: case 7: o ^= 15; break;
                            case 6: o = p4; break;
                        }
                    }
                }
                for (int c = 0; c < 4; ++c) ASSERT_EQ(chip.output.ch[c], expected[c]) << "cycle " << t << " ch " << c;
            }
        }
    }
}

// The same script run in one call or in pieces of any size gives the same
// samples and the same state: base-clock phase and counters carry across calls.
TEST(PokeyEngine, CallBoundariesDoNotMatter) {
    const std::vector<std::pair<int, int>> scripts[] = {
        {{0, 9}, {1, 0xAF}, {2, 3}, {3, 0xA8}, {4, 30}, {5, 0x2F}, {6, 7}, {7, 0x86}},
        {{8, 0x01}, {0, 1}, {1, 0xA6}, {2, 5}, {3, 0x4F}, {6, 2}, {7, 0xAA}},
        {{8, 0x79}, {0, 77}, {2, 1}, {3, 0xAF}, {4, 200}, {5, 0xC8}, {6, 1}, {7, 0xAF}},
        {{8, 0xE6}, {0, 90}, {1, 0xAF}, {2, 4}, {3, 0x6F}, {4, 90}, {5, 0xA4}, {6, 4}, {7, 0xA3}},
        {{8, 0x5D}, {0, 3}, {2, 1}, {3, 0xAF}, {4, 9}, {6, 1}, {7, 0x0F}},
    };
    const uint32_t pieces[] = {1, 7, 28, 29, 113, 114, 1000};
    for (size_t s = 0; s < std::size(scripts); ++s) {
        ChipBench whole;
        writeRegs(whole.chip, scripts[s]);
        const auto expected = whole.collect(20000, 20000);
        const PokeyChip reference = whole.chip;
        for (uint32_t piece : pieces) {
            SCOPED_TRACE(testing::Message() << "script " << s << " piece " << piece);
            ChipBench bench;
            PokeyChip& chip = bench.chip;
            writeRegs(chip, scripts[s]);
            EXPECT_EQ(bench.collect(20000, piece), expected);
            EXPECT_EQ(chip.basePhase, reference.basePhase);
            EXPECT_EQ(std::memcmp(chip.counter, reference.counter, sizeof chip.counter), 0);
            EXPECT_EQ(chip.output.word, reference.output.word);
            EXPECT_EQ(chip.sampleAccumulator, reference.sampleAccumulator);
        }
    }
}

TEST(PokeyEngine, DividerSwitchKeepsBaseTickPhase) {
    ChipBench bench;
    PokeyChip& chip = bench.chip;
    writeRegs(chip, {{8, 0x01}});
    bench.run(150);  // ticks at 112; 38 cycles since
    EXPECT_EQ(chip.basePhase, 38u);
    pokey_Write(chip, 0xD208, 0x00);
    chip.timerFlag = 0;
    // 38 cycles already passed the new divider: the next cycle ticks at once.
    bench.run(1);
    EXPECT_EQ(chip.timerFlag, 1);
    EXPECT_EQ(chip.basePhase, 0u);
    chip.timerFlag = 0;
    bench.run(27);
    EXPECT_EQ(chip.timerFlag, 0);
    bench.run(1);
    EXPECT_EQ(chip.timerFlag, 1);
}

// A divider change from 112 to 28 just after the cycle count was folded to a
// small value must not stop the base clock.
TEST(PokeyEngine, BaseClockSurvivesDividerChangeAfterFold) {
    ChipBench bench;
    PokeyChip& chip = bench.chip;
    writeRegs(chip, {{8, 0x01}, {0, 0}, {1, 0xAF}});
    chip.cycle = 0x80000005u;
    chip.basePhase = 100;
    pokey_EndFrame(chip);
    ASSERT_EQ(chip.cycle, 5u);
    pokey_Write(chip, 0xD208, 0x00);
    chip.timerFlag = 0;

    bench.run(1);  // cycle 6: the tick is overdue
    EXPECT_EQ(chip.timerFlag, 1);
    EXPECT_EQ(chip.output.ch[0], 15);
    EXPECT_EQ(chip.basePhase, 0u);

    int reloads = 0;
    for (int i = 0; i < 28 * 100; ++i) {
        chip.timerFlag = 0;
        bench.run(1);
        reloads += chip.timerFlag;
    }
    EXPECT_EQ(reloads, 100);
    EXPECT_LT(chip.basePhase, 28u);
}

// Every arrangement keeps its sample rate and a base-clock phase below the
// divider, even when it starts with an out-of-range phase and crosses 2^31.
TEST(PokeyEngine, AllSixteenArrangementsRunFromAnyPhase) {
    for (int a = 0; a < 16; ++a) {
        ChipBench bench;
        PokeyChip& chip = bench.chip;
        writeRegs(chip, {{8, a << 3}, {1, 0xAF}, {3, 0x4F}, {5, 0x0F}, {7, 0xCF}});
        chip.basePhase = 1000;  // beyond any divider
        chip.cycle = 0x7FFFFF00u;
        const auto s = bench.collect(35568 * 2);
        EXPECT_EQ(s.size(), 1769u) << a;
        if (a == 15) {
            EXPECT_EQ(chip.basePhase, 1000u);
        } else {
            EXPECT_LT(chip.basePhase, 28u);
        }
    }
}
