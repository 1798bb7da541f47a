// SPDX-License-Identifier: MIT
// What the processor's reads and stores do to the sound chips.
#include <gtest/gtest.h>

#include "cpu/opcode_table.h"
#include "cpu_case.h"
#include "machine/memory_map.h"
#include "pokey/pokey.h"

namespace {

// In stereo, bit 4 of the address picks the chip; in mono it is ignored. The low four bits pick
// the register, and the odd ones from 1 to 7 are the audc of channels 0 to 3. So $D2F7 in stereo
// has bit 4 set and register 7, which is chip 1, channel 3, while $D2F3 in mono goes to chip 0,
// channel 1.
TEST(CpuChipRouting, StoresReachTheChipThatAddressBit4AndStereoSelect) {
    const auto machine = newMachine();
    Machine& m = *machine;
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
        // Clears the $A5 of the previous route from both chips. Stereo has to be set after this,
        // because the reset leaves a mono tune.
        resetMachine(m);
        m.tune.header.stereo = r.stereo;
        Machine::store(m, r.address, 0xA5);
        EXPECT_EQ(m.chips[r.chip].audc[r.channel], 0xA5) << std::hex << r.address << " stereo " << r.stereo;
        EXPECT_EQ(m.chips[1 - r.chip].audc[r.channel], 0) << std::hex << r.address << " reached both chips";
        EXPECT_EQ(m.memory[r.address], 0);
    }
}

// Each instruction aims at $D201, which reads $FF whatever memory holds. The shift or rotate with
// C clear makes that $FE, so finding $FE in audc right after cpu_Step proves both the chip read
// and the immediate write. Rows with $00 only leave a store, which this test does not complete, so
// the chip still has its reset value.
TEST(CpuChipRouting, AtOnceHandlersWriteTheChipDuringTheInstruction) {
    const auto machine = newMachine();
    Machine& m = *machine;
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
        resetMachine(m);
        m.cpu.PC = 0x2000;
        // One value serves every mode: $D200 + 1 and the pointer at $40 + 1 both lead to $D201.
        m.cpu.X = m.cpu.Y = 1;
        m.memory[0x41] = 0x01;  // ($40,X) with X = 1: $D201
        m.memory[0x42] = 0xD2;
        m.memory[0x50] = 0x00;  // ($50),Y with Y = 1: $D201
        m.memory[0x51] = 0xD2;
        for (size_t i = 0; i < c.code.size(); ++i) m.memory[0x2000 + i] = c.code[i];
        cpu_Step(m);
        EXPECT_EQ(m.chips[0].audc[0], c.audc);
        EXPECT_EQ(bool(m.pendingStore.isSet), c.leavesStore);
        if (c.leavesStore) {
            EXPECT_EQ(m.pendingStore.address, 0xD201);
        }
        // Neither path may put the byte in the memory beneath the chip.
        EXPECT_EQ(m.memory[0xD201], 0);
    }
}

TEST(CpuChipRouting, RandomReadsComeFromTheChipAndNopsDrawNone) {
    const auto machine = newMachine();
    Machine& m = *machine;
    // $D20A and $D21A both read RANDOM; the values are the generator's, not memory's.
    m.randomState = 99;
    // Both reads advance the same randomState, so the reference generator below has to draw in the
    // same order from the same seed.
    const uint8_t first = Machine::read(m, 0xD20A);
    const uint8_t second = Machine::read(m, 0xD21A);
    uint32_t generator = 99;
    EXPECT_EQ(pokey_Read(generator, 0xD20A), first);
    EXPECT_EQ(pokey_Read(generator, 0xD20A), second);

    // LAX $D20A puts one random byte into both A and X.
    generator = 7;
    // The reference draws once; A and X must both equal that single byte.
    const uint8_t expected = pokey_Read(generator, 0xD20A);
    m.randomState = 7;
    m.cpu.PC = 0x2000;
    m.memory[0x2000] = 0xAF;
    m.memory[0x2001] = 0x0A;
    m.memory[0x2002] = 0xD2;
    EXPECT_EQ(cpu_Step(m), 4);
    EXPECT_EQ(m.cpu.A, expected);
    EXPECT_EQ(m.cpu.X, expected);

    // A NOP whose operand names $D20A reads nothing.
    for (uint8_t nop : {0x0C, 0x1C, 0x3C, 0x04, 0x14, 0x80}) {
        m.randomState = 1234;
        m.cpu.PC = 0x2000;
        // LAX left a random byte in X. With 0, the absolute,X forms point exactly at $D20A, using
        // the operand bytes still in place at $2001 and $2002.
        m.cpu.X = 0;
        m.memory[0x2000] = nop;
        cpu_Step(m);
        // The generator's state is compared because a NOP discards what it reads, so a stray read
        // would show nowhere else.
        EXPECT_EQ(m.randomState, 1234u) << "NOP $" << std::hex << int(nop) << " drew a random number";
    }
}

}  // namespace
