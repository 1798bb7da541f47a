// SPDX-License-Identifier: MIT
// Song start: register set-up per player type, song numbers, missing header
// values, and the limits of a synchronous routine call.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture_tunes.h"
#include "player/player.h"

namespace {

using SongStart = MachineTest;
using CallRoutine = MachineTest;

struct Slot {
    uint8_t A, X, Y, S, status;
};

// regs.s keeps one record per routine entry at $0600 + 8 n; $F0 is 8 x entries.
int recordedEntries(const Machine& m) { return m.memory[0xF0] / 8; }
Slot recorded(const Machine& m, int entry) {
    const uint8_t* p = m.memory + 0x600 + 8 * entry;
    return {p[0], p[1], p[2], p[3], p[4]};
}

void expectSlot(const Slot& got, const Slot& want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.A, want.A);
    EXPECT_EQ(got.X, want.X);
    EXPECT_EQ(got.Y, want.Y);
    EXPECT_EQ(got.S, want.S);
    EXPECT_EQ(got.status, want.status);
}

// Registers that a song start must either keep or overwrite.
void scrambleRegisters(Machine& m) {
    m.cpu.A = 0xA5;
    m.cpu.X = 0x12;
    m.cpu.Y = 0x34;
    m.cpu.S = 0x42;
    cpu_SetStatus(m.cpu, 0xC3);  // N V Z C
}

TEST_F(SongStart, TypeBInitSeesSongInAAndTheStopMarkerOnTheStack) {
    ASSERT_EQ(loadFixture(m, "regs", {"TYPE B", "INIT 2000", "PLAYER 2006", "SONGS 3"}), kTuneOk);
    ASSERT_TRUE(m.tune.ready);
    ASSERT_EQ(recordedEntries(m), 1);  // the default song's start during the load
    expectSlot(recorded(m, 0), {0, 0, 0, 0xFD, 0x20}, "song started by the load");

    scrambleRegisters(m);
    player_StartSong(m, 2);
    ASSERT_EQ(recordedEntries(m), 2);
    // X, Y and the flags are passed through as they stood.
    expectSlot(recorded(m, 1), {2, 0x12, 0x34, 0xFD, 0xE3}, "song 2");
    EXPECT_EQ(m.memory[0x01FE], 0xFE);
    EXPECT_EQ(m.memory[0x01FF], 0xFF);
    EXPECT_EQ(m.cpu.PC, 0xFFFF);  // INIT returned to the stop marker
}

TEST_F(SongStart, TypeCCallsPlayerPlus3WithMusicAddressThenWithSong) {
    ASSERT_EQ(loadFixture(m, "regs", {"TYPE C", "PLAYER 2000", "MUSIC 1234", "SONGS 3"}), kTuneOk);
    ASSERT_TRUE(m.tune.ready);
    ASSERT_EQ(recordedEntries(m), 2);

    scrambleRegisters(m);
    player_StartSong(m, 2);
    ASSERT_EQ(recordedEntries(m), 4);
    expectSlot(recorded(m, 2), {0x70, 0x34, 0x12, 0xFD, 0xE3}, "first call");
    // The first call leaves Y = $42 (regs.s: $40 + its entry number).
    const Slot second = recorded(m, 3);
    EXPECT_EQ(second.A, 0x00);
    EXPECT_EQ(second.X, 2);
    EXPECT_EQ(second.Y, 0x42);
    EXPECT_EQ(second.S, 0xFD);
}

TEST_F(SongStart, TypeDPreparesInitAsMainProgramWithEveryFlagClear) {
    ASSERT_EQ(loadFixture(m, "regs", {"TYPE D", "INIT 2009", "PLAYER 2006", "SONGS 3"}), kTuneOk);
    ASSERT_TRUE(m.tune.ready);
    scrambleRegisters(m);
    player_StartSong(m, 1);
    EXPECT_EQ(recordedEntries(m), 0);  // nothing runs at the start itself
    EXPECT_EQ(m.cpu.PC, 0x2009);
    EXPECT_EQ(m.cpu.S, 0xFD);
    EXPECT_EQ(cpu_GetStatus(m.cpu), 0x20);
    EXPECT_EQ(m.memory[0x01FE], 0xFE);
    EXPECT_EQ(m.memory[0x01FF], 0xFF);

    player_RunFrame(m);  // the player returns at once, then the main program runs
    ASSERT_EQ(recordedEntries(m), 1);
    expectSlot(recorded(m, 0), {1, 0, 0, 0xFD, 0x20}, "main program's first instruction");
}

TEST_F(SongStart, TypeSNeverPassesTheSong) {
    ASSERT_EQ(loadFixture(m, "regs", {"TYPE S", "INIT 2009", "PLAYER 2006", "SONGS 3"}), kTuneOk);
    ASSERT_TRUE(m.tune.ready);
    scrambleRegisters(m);
    player_StartSong(m, 2);
    EXPECT_EQ(m.cpu.PC, 0x2009);
    player_RunFrame(m);
    ASSERT_EQ(recordedEntries(m), 1);
    expectSlot(recorded(m, 0), {0, 0, 0, 0xFF, 0x20}, "main program's first instruction");
}

TEST_F(SongStart, SongNumberIsReducedToLowByteThenModuloSongCount) {
    struct Case {
        const char* songs;
        int32_t song;
        uint8_t expected;
    };
    const Case cases[] = {
        {"SONGS 3", -1, 0}, {"SONGS 3", 0, 0},   {"SONGS 3", 2, 2},         {"SONGS 3", 3, 0},
        {"SONGS 3", 4, 1},  {"SONGS 3", 260, 1}, {"SONGS 3", -2, 254 % 3},  {"SONGS 300", 299, 299 & 0xFF},
        {"NOSONGS", 2, 0},  {"NOSONGS", -1, 0},  {"SONGS 1", 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.songs) + " song " + std::to_string(c.song));
        ASSERT_EQ(loadFixture(m, "regs", {"TYPE B", "INIT 2000", "PLAYER 2006", c.songs}), kTuneOk);
        player_StartSong(m, c.song);
        ASSERT_EQ(recordedEntries(m), 2);
        EXPECT_EQ(recorded(m, 1).A, c.expected);
    }
}

TEST_F(SongStart, MissingAddressLeavesNothingToPlayAndNamesTheValue) {
    struct Case {
        std::initializer_list<const char*> header;
        const char* problem;
    };
    const Case cases[] = {
        {{"TYPE B", "PLAYER 2006"}, "TYPE B needs INIT"},
        {{"TYPE B", "INIT 2000"}, "TYPE B needs PLAYER"},
        {{"TYPE B"}, "TYPE B needs INIT and PLAYER"},
        {{"TYPE C", "PLAYER 2000"}, "TYPE C needs MUSIC"},
        {{"TYPE C", "MUSIC 1234", "INIT 2000"}, "TYPE C needs PLAYER"},
        {{"TYPE D", "PLAYER 2006"}, "TYPE D needs INIT"},
        {{"TYPE S", "INIT 2009"}, "TYPE S needs PLAYER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        ASSERT_EQ(loadFixture(m, "regs", c.header), kTuneOk);  // the load itself succeeds
        EXPECT_FALSE(m.tune.ready);
        ASSERT_NE(m.tune.problem, kTuneOk);
        EXPECT_STREQ(tune_StatusText(m.tune.problem), c.problem);
        EXPECT_EQ(recordedEntries(m), 0);

        // Until the next load nothing starts and nothing renders.
        m.ring.writeIndex = 6;
        player_StartSong(m, 0);
        EXPECT_EQ(m.ring.writeIndex, 6u);
        EXPECT_EQ(recordedEntries(m), 0);
        const std::vector<int16_t> out = render(m, 64);
        for (int16_t v : out) ASSERT_EQ(v, 0x5555);
        EXPECT_EQ(m.tune.scanlineCount, 0);
    }
    ASSERT_EQ(loadFixture(m, "regs"), kTuneOk);
    EXPECT_TRUE(m.tune.ready);
    EXPECT_EQ(m.tune.problem, kTuneOk);
}

TEST_F(SongStart, StartEmptiesTheRing) {
    ASSERT_EQ(loadFixture(m, "regs"), kTuneOk);
    m.ring.readIndex = 17;
    m.ring.writeIndex = 901;
    player_StartSong(m, 0);
    EXPECT_EQ(m.ring.readIndex, 0u);
    EXPECT_EQ(m.ring.writeIndex, 0u);
}

TEST_F(CallRoutine, WsyncIsPlainMemoryAndNoTimePasses) {
    ASSERT_EQ(loadFixture(m, "probe"), kTuneOk);  // its INIT stores $5A to $D40A
    EXPECT_EQ(m.memory[0xD40A], 0x5A);
    EXPECT_EQ(m.tune.scanlineCount, 0);
    EXPECT_EQ(m.chips[0].cycle, 0u);
    EXPECT_EQ(m.ring.writeIndex, 0u);
}

TEST_F(CallRoutine, HaltingInstructionEndsTheRoutineAtOnce) {
    // $2007 in regs.s is BRK, which stops with PC one further.
    ASSERT_EQ(loadFixture(m, "regs", {"TYPE B", "INIT 2007", "PLAYER 2006"}), kTuneOk);
    EXPECT_TRUE(m.tune.ready);
    EXPECT_EQ(m.cpu.PC, 0x2008);
    EXPECT_EQ(m.cpu.S, 0xFD);
}

// Where cycle_limit.s's wait loop must stand when the cycle total first
// reaches 1,000,000: its rounds (X + 256 Y) and the address of the next
// instruction, from the loop's own cycle counts.
struct LoopStop {
    int rounds;
    uint16_t pc;
};
LoopStop expectedLoopStop() {
    int64_t total = 11;  // LDA abs, STA zp, LDX #, LDY #
    int rounds = 0;
    for (;;) {
        // INX; BNE (taken) or BNE + INY; NOP; LDA abs; CMP zp; BEQ (taken)
        struct Step {
            int cycles;
            uint16_t next;
        };
        ++rounds;
        const bool wrapped = (rounds & 0xFF) == 0;
        Step steps[7];
        int n = 0;
        steps[n++] = {2, 0x200A};
        if (wrapped) {
            steps[n++] = {2, 0x200C};
            steps[n++] = {2, 0x200D};
        } else {
            steps[n++] = {3, 0x200D};
        }
        steps[n++] = {2, 0x200E};
        steps[n++] = {4, 0x2011};
        steps[n++] = {3, 0x2013};
        steps[n++] = {3, 0x2009};
        for (int i = 0; i < n; ++i) {
            total += steps[i].cycles;
            if (total >= 1000000) return {rounds, steps[i].next};
        }
    }
}

TEST_F(CallRoutine, StopsWhenTheCycleTotalReachesOneMillion) {
    ASSERT_EQ(loadFixture(m, "cycle_limit"), kTuneOk);
    ASSERT_TRUE(m.tune.ready);
    const LoopStop want = expectedLoopStop();
    EXPECT_EQ(m.cpu.X + 256 * m.cpu.Y, want.rounds);
    EXPECT_EQ(m.cpu.PC, want.pc);
    EXPECT_NE(m.memory[0x0600], 0xEE);  // VCOUNT never changed
    EXPECT_EQ(m.tune.scanlineCount, 0);
    EXPECT_EQ(m.ring.writeIndex, 0u);
}

}  // namespace
