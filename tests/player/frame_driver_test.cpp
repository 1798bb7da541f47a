// SPDX-License-Identifier: MIT
// The frame driver: period lengths, scanline pacing, WSYNC, the per-type
// processor work, and the timer interrupt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_tunes.h"
#include "player/player.h"

namespace {

using FrameDriver = MachineTest;

std::vector<uint8_t> probeResults(const Machine& m, int count) { return {m.memory + 0x600, m.memory + 0x600 + count}; }

struct PeriodCase {
    const char* name;
    const char* tune;
    std::initializer_list<const char*> header;
    int32_t scanlines;
};

TEST_F(FrameDriver, EachPeriodRunsTheChipsForExactlyItsScanlines) {
    const PeriodCase cases[] = {
        {"B", "probe", {"TYPE B", "INIT 2000", "PLAYER 2100"}, 312},
        {"B, player never returns", "probe", {"TYPE B", "INIT 2000", "PLAYER 2600"}, 312},
        {"B FASTPLAY 156", "probe", {"TYPE B", "INIT 2000", "PLAYER 2100", "FASTPLAY 156"}, 156},
        {"C", "probe", {"TYPE C", "PLAYER 20FA", "MUSIC 1000"}, 312},
        {"D, main loops", "probe", {"TYPE D", "INIT 2600", "PLAYER 2200"}, 312},
        {"D FASTPLAY 400", "probe", {"TYPE D", "INIT 2600", "PLAYER 2200", "FASTPLAY 400"}, 400},
        {"S", "types", {}, 78},
        {"S FASTPLAY 100", "types", {"TYPE S", "INIT 2000", "PLAYER 2100", "FASTPLAY 100"}, 100},
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(loadFixture(m, c.tune, c.header), kTuneOk);
        ASSERT_TRUE(m.tune.ready);
        for (int period = 1; period <= 3; ++period) {
            const uint32_t cycle = m.chips[0].cycle;
            player_RunFrame(m);
            EXPECT_EQ(m.chips[0].cycle - cycle, uint32_t(c.scanlines) * 114) << "period " << period;
            EXPECT_EQ(m.tune.scanlineCount, period * c.scanlines);
        }
        EXPECT_EQ(m.chips[1].cycle, 0u);  // mono: the second chip stands still
    }
}

TEST_F(FrameDriver, VcountFollowsTheScanlineAndWrapsAt312) {
    // probe $2500 reads VCOUNT after 2, 64 and 65 WSYNC line steps.
    ASSERT_EQ(loadFixture(m, "probe", {"TYPE B", "INIT 2000", "PLAYER 2500"}), kTuneOk);
    for (int period = 0; period < 2; ++period) {
        player_RunFrame(m);
        EXPECT_EQ(probeResults(m, 3), (std::vector<uint8_t>{249 / 2, 311 / 2, 0}));
    }
    // With FASTPLAY the player runs from scanline 0 and nothing wraps.
    ASSERT_EQ(loadFixture(m, "probe", {"TYPE B", "INIT 2000", "PLAYER 2500", "FASTPLAY 156"}), kTuneOk);
    for (int period = 0; period < 2; ++period) {
        player_RunFrame(m);
        EXPECT_EQ(probeResults(m, 3), (std::vector<uint8_t>{1 / 2, 63 / 2, 64 / 2}));
    }
    // The chip-only tail after the player's return leaves VCOUNT as the
    // player's last line end set it, for the next period to read.
    EXPECT_EQ(m.vcount, 64 / 2);
}

struct ProbeCase {
    const char* name;
    std::initializer_list<const char*> header;
    std::vector<uint8_t> reads;
};

// The player starts at scanline 248, position 0. Until the first line end it
// reads whatever VCOUNT the machine holds (here a marker), then 124 (line
// 249), then 125 (line 250).
constexpr uint8_t kStale = 0xEE;

TEST_F(FrameDriver, InstructionsAreChargedToScanlinePositions) {
    const ProbeCase cases[] = {
        // 105 one-cycle instructions fill one line exactly: the 105th still
        // reads the old value, the 106th the new one.
        {"B, 105 instructions", {"TYPE B", "INIT 2000", "PLAYER 2100"}, {kStale, 124}},
        {"C, 105 instructions", {"TYPE C", "PLAYER 20FA", "MUSIC 1000"}, {kStale, 124}},
        // The same five-cycle fillers with real counts: the reads at positions
        // 100 and 104 still see the old value, the next one, after the line
        // end, 124.
        {"D, real cycle counts", {"TYPE D", "INIT 2600", "PLAYER 2200"}, {kStale, kStale, 124}},
        {"B, one cycle each", {"TYPE B", "INIT 2000", "PLAYER 2200"}, {kStale, kStale, kStale}},
        // WSYNC stored at position 10: the next instruction starts at 95 of
        // the same line, so its 10th instruction is the last of the line.
        {"B, WSYNC at 10", {"TYPE B", "INIT 2000", "PLAYER 2300"}, {kStale, 124}},
        {"C, WSYNC at 10", {"TYPE C", "PLAYER 22FA", "MUSIC 1000"}, {kStale, 124}},
        {"B, WSYNC at 94", {"TYPE B", "INIT 2000", "PLAYER 2700"}, {kStale, 124}},
        // Stored at position 95 or later: 95 of the next line.
        {"B, WSYNC at 95", {"TYPE B", "INIT 2000", "PLAYER 2800"}, {124, 125}},
        {"B, WSYNC at 100", {"TYPE B", "INIT 2000", "PLAYER 2400"}, {124, 125}},
        // With real counts the wait also swallows the storing instruction's
        // cycles after position 94.
        {"D, WSYNC store across 94", {"TYPE D", "INIT 2600", "PLAYER 2900"}, {kStale, kStale, kStale, 124}},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(loadFixture(m, "probe", c.header), kTuneOk);
        ASSERT_TRUE(m.tune.ready);
        for (int period = 1; period <= 2; ++period) {
            m.vcount = kStale;
            player_RunFrame(m);
            EXPECT_EQ(probeResults(m, int(c.reads.size())), c.reads) << "period " << period;
        }
    }
}

TEST_F(FrameDriver, WsyncStoreWritesNoMemory) {
    ASSERT_EQ(loadFixture(m, "probe", {"TYPE B", "INIT 2000", "PLAYER 2300"}), kTuneOk);
    ASSERT_EQ(m.memory[0xD40A], 0x5A);  // INIT's store, outside any period
    player_RunFrame(m);                  // the player stores $77 there
    EXPECT_EQ(m.memory[0xD40A], 0x5A);
}

TEST_F(FrameDriver, TypeDMainProgramKeepsItsRegistersAcrossPlayerCalls) {
    ASSERT_EQ(loadFixture(m, "typed"), kTuneOk);
    ASSERT_TRUE(m.tune.ready);
    int lastRounds = -1;
    for (int period = 1; period <= 20; ++period) {
        player_RunFrame(m);
        const int rounds = m.memory[0x80] + 256 * m.memory[0x81];
        EXPECT_GT(rounds, lastRounds) << "the main program runs on in period " << period;
        lastRounds = rounds;
        EXPECT_EQ(m.memory[0x83], period);  // one player call per period
    }
    EXPECT_EQ(m.memory[0x82], 0) << "checks failed in the main program";
    EXPECT_EQ(m.memory[0x84], 0);
    EXPECT_NE(m.cpu.PC, 0xFFFF);
}

TEST_F(FrameDriver, TypeDWhoseInitReturnsThenOnlyCallsThePlayer) {
    ASSERT_EQ(loadFixture(m, "typed", {"TYPE D", "INIT 2200", "PLAYER 2100"}), kTuneOk);
    for (int period = 1; period <= 5; ++period) {
        const uint32_t cycle = m.chips[0].cycle;
        player_RunFrame(m);
        EXPECT_EQ(m.memory[0x84], 1);  // INIT ran once, in the first period
        EXPECT_EQ(m.memory[0x83], period);
        EXPECT_EQ(m.cpu.PC, 0xFFFF);
        EXPECT_EQ(m.chips[0].cycle - cycle, 35568u);
    }
}

TEST_F(FrameDriver, TypeSCountsDownAt0045AndUpAtB07B) {
    ASSERT_EQ(loadFixture(m, "types"), kTuneOk);  // the main program sets $0045 to 3
    const uint8_t want[][2] = {{2, 0}, {1, 0}, {0, 1}, {0xFF, 1}, {0xFE, 1}};
    int lastRounds = -1;
    for (const auto& w : want) {
        player_RunFrame(m);
        EXPECT_EQ(m.memory[0x0045], w[0]);
        EXPECT_EQ(m.memory[0xB07B], w[1]);
        const int rounds = m.memory[0x80] + 256 * m.memory[0x81];
        EXPECT_GT(rounds, lastRounds);  // the main program went on
        lastRounds = rounds;
    }
}

TEST_F(FrameDriver, TimerFlagRaisedDuringWsyncIsDeliveredRightAfterTheWait) {
    ASSERT_EQ(loadFixture(m, "irq"), kTuneOk);
    const uint16_t after = m.memory[0x0612] | m.memory[0x0613] << 8;
    for (int period = 1; period <= 3; ++period) {
        player_RunFrame(m);
        EXPECT_EQ(m.memory[0x0614], period);
        EXPECT_EQ(m.memory[0x0610] | m.memory[0x0611] << 8, after)
            << "interrupted at the wrong instruction in period " << period;
    }
}

TEST_F(FrameDriver, PeriodThatHaltsRunsNoScanline) {
    ASSERT_EQ(loadFixture(m, "tone", {"TYPE B", "INIT 2000", "PLAYER 2400"}), kTuneOk);
    player_RunFrame(m);
    EXPECT_EQ(m.tune.scanlineCount, 0);
    EXPECT_EQ(m.chips[0].cycle, 0u);
    EXPECT_EQ(m.ring.writeIndex, 0u);
}

}  // namespace
