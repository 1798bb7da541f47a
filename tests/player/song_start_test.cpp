// Song start: register set-up per player type, song numbers, missing header
// values, and the limits of a synchronous routine call.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture_tunes.h"
#include "player/player.h"

namespace {

struct Slot {
    uint8_t A, X, Y, S, status;
};

// regs.s keeps one record per routine entry at $0600 + 8 n; $F0 is 8 x entries.
int recordedEntries() { return machineMemory[0xF0] / 8; }
Slot recorded(int entry) {
    const uint8_t* p = machineMemory + 0x600 + 8 * entry;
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
void scrambleRegisters() {
    cpuState.A = 0xA5;
    cpuState.X = 0x12;
    cpuState.Y = 0x34;
    cpuState.S = 0x42;
    cpu_SetStatus(0xC3);  // N V Z C
}

TEST(SongStart, TypeBInitSeesSongInAAndTheStopMarkerOnTheStack) {
    ASSERT_NE(loadFixture("regs", {"TYPE B", "INIT 2000", "PLAYER 2006", "SONGS 3"}), nullptr);
    ASSERT_TRUE(tuneReady);
    ASSERT_EQ(recordedEntries(), 1);  // the default song's start during the load
    expectSlot(recorded(0), {0, 0, 0, 0xFD, 0x20}, "song started by the load");

    scrambleRegisters();
    player_StartSong(2);
    ASSERT_EQ(recordedEntries(), 2);
    // X, Y and the flags are passed through as they stood.
    expectSlot(recorded(1), {2, 0x12, 0x34, 0xFD, 0xE3}, "song 2");
    EXPECT_EQ(machineMemory[0x01FE], 0xFE);
    EXPECT_EQ(machineMemory[0x01FF], 0xFF);
    EXPECT_EQ(cpuState.PC, 0xFFFF);  // INIT returned to the stop marker
}

TEST(SongStart, TypeCCallsPlayerPlus3WithMusicAddressThenWithSong) {
    ASSERT_NE(loadFixture("regs", {"TYPE C", "PLAYER 2000", "MUSIC 1234", "SONGS 3"}), nullptr);
    ASSERT_TRUE(tuneReady);
    ASSERT_EQ(recordedEntries(), 2);

    scrambleRegisters();
    player_StartSong(2);
    ASSERT_EQ(recordedEntries(), 4);
    expectSlot(recorded(2), {0x70, 0x34, 0x12, 0xFD, 0xE3}, "first call");
    // The first call leaves Y = $42 (regs.s: $40 + its entry number).
    const Slot second = recorded(3);
    EXPECT_EQ(second.A, 0x00);
    EXPECT_EQ(second.X, 2);
    EXPECT_EQ(second.Y, 0x42);
    EXPECT_EQ(second.S, 0xFD);
}

TEST(SongStart, TypeDPreparesInitAsMainProgramWithEveryFlagClear) {
    ASSERT_NE(loadFixture("regs", {"TYPE D", "INIT 2009", "PLAYER 2006", "SONGS 3"}), nullptr);
    ASSERT_TRUE(tuneReady);
    scrambleRegisters();
    player_StartSong(1);
    EXPECT_EQ(recordedEntries(), 0);  // nothing runs at the start itself
    EXPECT_EQ(cpuState.PC, 0x2009);
    EXPECT_EQ(cpuState.S, 0xFD);
    EXPECT_EQ(cpu_GetStatus(), 0x20);
    EXPECT_EQ(machineMemory[0x01FE], 0xFE);
    EXPECT_EQ(machineMemory[0x01FF], 0xFF);

    player_RunFrame();  // the player returns at once, then the main program runs
    ASSERT_EQ(recordedEntries(), 1);
    expectSlot(recorded(0), {1, 0, 0, 0xFD, 0x20}, "main program's first instruction");
}

TEST(SongStart, TypeSNeverPassesTheSong) {
    ASSERT_NE(loadFixture("regs", {"TYPE S", "INIT 2009", "PLAYER 2006", "SONGS 3"}), nullptr);
    ASSERT_TRUE(tuneReady);
    scrambleRegisters();
    player_StartSong(2);
    EXPECT_EQ(cpuState.PC, 0x2009);
    player_RunFrame();
    ASSERT_EQ(recordedEntries(), 1);
    expectSlot(recorded(0), {0, 0, 0, 0xFF, 0x20}, "main program's first instruction");
}

TEST(SongStart, SongNumberIsReducedToLowByteThenModuloSongCount) {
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
        ASSERT_NE(loadFixture("regs", {"TYPE B", "INIT 2000", "PLAYER 2006", c.songs}), nullptr);
        player_StartSong(c.song);
        ASSERT_EQ(recordedEntries(), 2);
        EXPECT_EQ(recorded(1).A, c.expected);
    }
}

TEST(SongStart, MissingAddressLeavesNothingToPlayAndNamesTheValue) {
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
        ASSERT_NE(loadFixture("regs", c.header), nullptr);  // the load itself succeeds
        EXPECT_FALSE(tuneReady);
        ASSERT_NE(tuneProblem, nullptr);
        EXPECT_STREQ(tuneProblem, c.problem);
        EXPECT_EQ(recordedEntries(), 0);

        // Until the next load nothing starts and nothing renders.
        sampleRing.writeIndex = 6;
        player_StartSong(0);
        EXPECT_EQ(sampleRing.writeIndex, 6u);
        EXPECT_EQ(recordedEntries(), 0);
        const std::vector<int16_t> out = render(64);
        for (int16_t v : out) ASSERT_EQ(v, 0x5555);
        EXPECT_EQ(tuneInfo.scanlineCount, 0);
    }
    ASSERT_NE(loadFixture("regs"), nullptr);
    EXPECT_TRUE(tuneReady);
    EXPECT_EQ(tuneProblem, nullptr);
}

TEST(SongStart, StartEmptiesTheRing) {
    ASSERT_NE(loadFixture("regs"), nullptr);
    sampleRing.readIndex = 17;
    sampleRing.writeIndex = 901;
    player_StartSong(0);
    EXPECT_EQ(sampleRing.readIndex, 0u);
    EXPECT_EQ(sampleRing.writeIndex, 0u);
}

TEST(CallRoutine, WsyncIsPlainMemoryAndNoTimePasses) {
    ASSERT_NE(loadFixture("probe"), nullptr);  // its INIT stores $5A to $D40A
    EXPECT_EQ(machineMemory[0xD40A], 0x5A);
    EXPECT_EQ(tuneInfo.scanlineCount, 0);
    EXPECT_EQ(pokeyChips[0].cycle, 0u);
    EXPECT_EQ(sampleRing.writeIndex, 0u);
}

TEST(CallRoutine, HaltingInstructionEndsTheRoutineAtOnce) {
    // $2007 in regs.s is BRK, which stops with PC one further.
    ASSERT_NE(loadFixture("regs", {"TYPE B", "INIT 2007", "PLAYER 2006"}), nullptr);
    EXPECT_TRUE(tuneReady);
    EXPECT_EQ(cpuState.PC, 0x2008);
    EXPECT_EQ(cpuState.S, 0xFD);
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

TEST(CallRoutine, StopsWhenTheCycleTotalReachesOneMillion) {
    ASSERT_NE(loadFixture("cycle_limit"), nullptr);
    ASSERT_TRUE(tuneReady);
    const LoopStop want = expectedLoopStop();
    EXPECT_EQ(cpuState.X + 256 * cpuState.Y, want.rounds);
    EXPECT_EQ(cpuState.PC, want.pc);
    EXPECT_NE(machineMemory[0x0600], 0xEE);  // VCOUNT never changed
    EXPECT_EQ(tuneInfo.scanlineCount, 0);
    EXPECT_EQ(sampleRing.writeIndex, 0u);
}

}  // namespace
