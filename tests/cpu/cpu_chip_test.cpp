// What the processor's reads and stores do to the sound chips.
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "cpu_case.h"
#include "pokey/pokey.h"
#include "tune/tune.h"

namespace {

TEST(CpuChipRouting, StoresReachTheChipThatAddressBit4AndStereoSelect) {
    struct Route {
        uint16_t address;
        bool stereo;
        int chip;
        int channel;
    };
    for (const Route& r : std::vector<Route>{
             {0xD201, false, 0, 0},
             {0xD211, false, 0, 0},
             {0xD2F3, false, 0, 1},
             {0xD201, true, 0, 0},
             {0xD221, true, 0, 0},
             {0xD211, true, 1, 0},
             {0xD231, true, 1, 0},
             {0xD2F7, true, 1, 3},
         }) {
        resetMachine();
        tuneHeader.stereo = r.stereo;
        cpu_Store(r.address, 0xA5);
        EXPECT_EQ(pokeyChips[r.chip].audc[r.channel], 0xA5) << std::hex << r.address << " stereo " << r.stereo;
        EXPECT_EQ(pokeyChips[1 - r.chip].audc[r.channel], 0) << std::hex << r.address << " reached both chips";
        EXPECT_EQ(machineMemory[r.address], 0);
    }
}

TEST(CpuChipRouting, AtOnceHandlersWriteTheChipDuringTheInstruction) {
    struct AtOnce {
        const char* name;
        std::vector<uint8_t> code;
        int audc;  // after the instruction, before any store is completed
        bool leavesStore;
    };
    for (const AtOnce& c : std::vector<AtOnce>{
             {"ASL $D201", {0x0E, 0x01, 0xD2}, 0xFE, false},
             {"ASL $D200,X", {0x1E, 0x00, 0xD2}, 0xFE, false},
             {"SLO $D201", {0x0F, 0x01, 0xD2}, 0xFE, false},
             {"SLO $D200,X", {0x1F, 0x00, 0xD2}, 0xFE, false},
             {"SLO $D200,Y", {0x1B, 0x00, 0xD2}, 0xFE, false},
             {"SLO ($40,X)", {0x03, 0x40}, 0xFE, false},
             {"SLO ($50),Y", {0x13, 0x50}, 0xFE, false},
             {"RLA ($40,X)", {0x23, 0x40}, 0xFE, false},
             {"ROL $D201", {0x2E, 0x01, 0xD2}, 0x00, true},
             {"SRE $D201", {0x4F, 0x01, 0xD2}, 0x00, true},
             {"INC $D201", {0xEE, 0x01, 0xD2}, 0x00, true},
             {"STA $D201", {0x8D, 0x01, 0xD2}, 0x00, true},
         }) {
        SCOPED_TRACE(c.name);
        resetMachine();
        cpuState.PC = 0x2000;
        cpuState.X = cpuState.Y = 1;
        machineMemory[0x41] = 0x01;  // ($40,X) with X = 1: $D201
        machineMemory[0x42] = 0xD2;
        machineMemory[0x50] = 0x00;  // ($50),Y with Y = 1: $D201
        machineMemory[0x51] = 0xD2;
        for (size_t i = 0; i < c.code.size(); ++i) machineMemory[0x2000 + i] = c.code[i];
        cpu_Step();
        EXPECT_EQ(pokeyChips[0].audc[0], c.audc);
        EXPECT_EQ(bool(pendingStore.isSet), c.leavesStore);
        if (c.leavesStore) {
            EXPECT_EQ(pendingStore.address, 0xD201);
        }
        EXPECT_EQ(machineMemory[0xD201], 0);
    }
}

TEST(CpuChipRouting, RandomReadsComeFromTheChipAndNopsDrawNone) {
    resetMachine();
    // $D20A and $D21A both read RANDOM; the values are the generator's, not memory's.
    pokeyRandomState = 99;
    const uint8_t first = cpu_Read(0xD20A);
    const uint8_t second = cpu_Read(0xD21A);
    pokeyRandomState = 99;
    EXPECT_EQ(pokey_Read(0xD20A), first);
    EXPECT_EQ(pokey_Read(0xD20A), second);

    // LAX $D20A puts one random byte into both A and X.
    pokeyRandomState = 7;
    const uint8_t expected = pokey_Read(0xD20A);
    pokeyRandomState = 7;
    cpuState.PC = 0x2000;
    machineMemory[0x2000] = 0xAF;
    machineMemory[0x2001] = 0x0A;
    machineMemory[0x2002] = 0xD2;
    EXPECT_EQ(cpu_Step(), 4);
    EXPECT_EQ(cpuState.A, expected);
    EXPECT_EQ(cpuState.X, expected);

    // A NOP whose operand names $D20A reads nothing.
    for (uint8_t nop : {0x0C, 0x1C, 0x3C, 0x04, 0x14, 0x80}) {
        pokeyRandomState = 1234;
        cpuState.PC = 0x2000;
        cpuState.X = 0;
        machineMemory[0x2000] = nop;
        cpu_Step();
        EXPECT_EQ(pokeyRandomState, 1234u) << "NOP $" << std::hex << int(nop) << " drew a random number";
    }
}

}  // namespace
