// SPDX-License-Identifier: MIT
// Processor state, status packing, the memory map, fetch and interrupt entry.
#include <gtest/gtest.h>

#include "cpu/opcode_table.h"
#include "cpu_case.h"
#include "machine/memory_map.h"

namespace {

// Bits of the packed 6502 status byte, ORed together to build test inputs. cpu_GetStatus reports
// bit 5 as set whatever was stored, so values that include U can be compared with its result
// directly.
constexpr int U = 0x20, B = 0x10, I = 0x04, C = 0x01;

// Registers and flags start out dirty, so a field the reset skipped would show. The OR of A, X and
// Y is zero only if each one is, and status $20 means every real flag is clear. Z is derived from
// zSource, so a clear Z needs a nonzero value there.
TEST(CpuState, ResetGivesPowerOnState) {
    CpuState cpu{1, 2, 3, 4, 0x1234, 0xFF, 0, 1, 1, 1, 1, 1};
    cpu_Reset(cpu);
    EXPECT_EQ(cpu.PC, 0xFFFF);
    EXPECT_EQ(cpu.S, 0xFF);
    EXPECT_EQ(cpu.A | cpu.X | cpu.Y, 0);
    EXPECT_EQ(cpu_GetStatus(cpu), 0x20);
    EXPECT_NE(cpu.zSource, 0);
}

// One CpuState serves all 256 values, so each unpack must overwrite whatever flags the previous
// one left. Status $00 comes back as $20 and $10 as $30.
TEST(CpuState, StatusPacksBackAsUnpackedWithBit5) {
    CpuState cpu{};
    for (int s = 0; s < 256; ++s) {
        cpu_SetStatus(cpu, uint8_t(s));
        EXPECT_EQ(cpu_GetStatus(cpu), s | 0x20) << "status $" << std::hex << s;
    }
    cpu_SetStatus(cpu, 0x10);
    EXPECT_EQ(cpu.flagB, 1);
    EXPECT_EQ(cpu_GetStatus(cpu), 0x30);
}

// Flags are not normalised to 0 or 1: flagC = 2 packs as clear and flagV = 3 as set, giving $40. N
// comes from bit 7 of nSource and Z from zSource being zero, so $7F and $80 leave both clear;
// reading N from the wrong source would set it.
TEST(CpuState, FlagsAreReadThroughBitZero) {
    CpuState cpu{};
    cpu_Reset(cpu);
    cpu.flagC = 2;  // bit 0 clear
    cpu.flagV = 3;
    cpu.nSource = 0x7F;
    cpu.zSource = 0x80;
    EXPECT_EQ(cpu_GetStatus(cpu), 0x40 | 0x20);
}

// The rows pair addresses inside each window with near misses. $D2F3 and $D4FB show that the
// registers repeat every 16 bytes through their page, while $D40A, $C40B and $540B differ in one
// part of the address and must read plain memory.
TEST(CpuMemoryMap, ReadWindows) {
    const auto machine = newMachine();
    Machine& m = *machine;
    m.vcount = 0x9C;
    struct ReadCase {
        uint16_t address;
        uint8_t memory;
        int expected;  // -1: the memory byte
    };
    for (const ReadCase& r : std::vector<ReadCase>{
             {0xD200, 0x11, 0xFF}, {0xD209, 0x11, 0xFF}, {0xD20B, 0x11, 0xFF}, {0xD20F, 0x11, 0xFF},
             {0xD2F3, 0x11, 0xFF}, {0xD40B, 0x11, 0x9C}, {0xD41B, 0x11, 0x9C}, {0xD4FB, 0x11, 0x9C},
             {0xD40A, 0x22, -1},   {0xD41A, 0x22, -1},   {0xD50B, 0x22, -1},   {0xD300, 0x22, -1},
             {0xD1FF, 0x22, -1},   {0xD000, 0x22, -1},   {0xD7FF, 0x22, -1},   {0xC40B, 0x22, -1},
             {0x540B, 0x22, -1},   {0x000B, 0x22, -1},   {0xFFFF, 0x22, -1},   {0x520A, 0x22, -1},
         }) {
        // Written straight into the array, so the store handling under test elsewhere has no say
        // in what lies beneath the window.
        m.memory[r.address] = r.memory;
        EXPECT_EQ(Machine::read(m, r.address), r.expected < 0 ? r.memory : r.expected) << std::hex << r.address;
    }
}

TEST(CpuMemoryMap, RandomIsNotMemory) {
    const auto machine = newMachine();
    Machine& m = *machine;
    m.memory[0xD20A] = 0x00;
    m.memory[0xD21A] = 0x00;
    int fromMemory = 0;
    for (int i = 0; i < 64; ++i) fromMemory += (Machine::read(m, 0xD20A) == 0) + (Machine::read(m, 0xD21A) == 0);
    // A uniform random byte is zero once in 256 reads, about 0.5 times in these 128. If even one
    // of the two addresses read memory, the count would be at least 64, so 16 separates the cases
    // with ample margin.
    EXPECT_LT(fromMemory, 16);
}

TEST(CpuMemoryMap, StoresToTheChipPageLeaveMemory) {
    const auto machine = newMachine();
    Machine& m = *machine;
    for (bool stereo : {false, true}) {
        resetMachine(m);
        // Set after the reset, so that the reset cannot undo it.
        m.tune.header.stereo = stereo;
        for (uint16_t a : {0xD200, 0xD201, 0xD211, 0xD21F, 0xD2FF}) {
            Machine::store(m, a, 0xA5);
            EXPECT_EQ(m.memory[a], 0) << std::hex << a << " stereo " << stereo;
        }
    }
    // Outside the chip page a store does reach memory, even at $D40B, where reads are answered
    // from vcount and never show the stored byte.
    resetMachine(m);
    m.vcount = 0x40;
    Machine::store(m, 0xD40B, 0x12);
    Machine::store(m, 0xD300, 0x34);
    Machine::store(m, 0xD1FF, 0x56);
    Machine::store(m, 0x0080, 0x78);
    EXPECT_EQ(m.memory[0xD40B], 0x12);
    EXPECT_EQ(Machine::read(m, 0xD40B), 0x40) << "VCOUNT still reads the scanline";
    EXPECT_EQ(m.memory[0xD300], 0x34);
    EXPECT_EQ(m.memory[0xD1FF], 0x56);
    EXPECT_EQ(m.memory[0x0080], 0x78);
}

TEST(CpuDispatch, FetchWrapsPastTheTopOfMemory) {
    const auto machine = newMachine();
    Machine& m = *machine;
    // Distinct bytes on both sides of the wrap: $C0 to $C3 at $FFFC to $FFFF, then $10 to $13 from
    // $0000. A fetch at $FFFE must therefore give C2 C3 10 11.
    for (int i = 0; i < 4; ++i) m.memory[0xFFFC + i] = uint8_t(0xC0 + i);
    for (int i = 0; i < 4; ++i) m.memory[i] = uint8_t(0x10 + i);
    struct FetchCase {
        uint16_t pc;
        uint8_t bytes[4];
    };
    for (const FetchCase& f : std::vector<FetchCase>{
             {0xFFFC, {0xC0, 0xC1, 0xC2, 0xC3}},
             {0xFFFD, {0xC1, 0xC2, 0xC3, 0x10}},
             {0xFFFE, {0xC2, 0xC3, 0x10, 0x11}},
             {0xFFFF, {0xC3, 0x10, 0x11, 0x12}},
             {0x0000, {0x10, 0x11, 0x12, 0x13}},
         }) {
        m.cpu.PC = f.pc;
        cpu_Fetch(m);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(m.fetchWord[i], f.bytes[i]) << std::hex << f.pc << " byte " << i;
    }
}

// The opcode sits at $FFFE, the low operand byte at $FFFF and the high one at $0000. The next PC
// is $FFFE + 3, which wraps to $0001.
TEST(CpuDispatch, InstructionAtTheTopTakesItsOperandFromPageZero) {
    runCases({
        {.name = "LDA abs at $FFFE",
         .code = {0xAD, 0x34, 0x12},
         .in = {.PC = 0xFFFE},
         .memory = {{0x1234, 0x66}},
         .out = {.A = 0x66, .PC = 0x0001},
         .cycles = 4},
    });
}

TEST(CpuDispatch, StepLeavesThePendingStoreToItsCaller) {
    const auto machine = newMachine();
    Machine& m = *machine;
    m.cpu.PC = 0x2000;
    // $EA is NOP, which stores nothing itself, so any change at $3000 could only come from the
    // pending store.
    m.memory[0x2000] = 0xEA;
    m.pendingStore = {0x3000, 0x77, 1};
    EXPECT_EQ(cpu_Step(m), 2);
    EXPECT_TRUE(m.pendingStore.isSet);
    EXPECT_EQ(m.memory[0x3000], 0);
}

// Starts from a reset each time so stack bytes from an earlier entry cannot satisfy a later check.
// The vector at $FFFE is low byte first, giving $5000; bit 2 of `status` decides whether the
// pending request is masked.
void armInterrupt(Machine& m, int status, uint16_t pc) {
    resetMachine(m);
    m.memory[0xFFFE] = 0x00;
    m.memory[0xFFFF] = 0x50;
    m.cpu.PC = pc;
    m.cpu.S = 0xFF;
    cpu_SetStatus(m.cpu, uint8_t(status));
    m.chips[0].irqPending = 1;
}

// The pushed status is the flags as they stand: B is pushed as the stored
// flag holds it, never forced on (as BRK and PHP push it) or off.
TEST(CpuInterrupt, EntryPushesPcAndStatusAndKeepsI) {
    const auto machine = newMachine();
    Machine& m = *machine;
    for (int status : {U | B | C, U | C, U, U | 0x80 | 0x40 | 0x08 | 0x02}) {
        SCOPED_TRACE(status);
        armInterrupt(m, status, 0x2345);
        cpu_EnterIrq(m);
        EXPECT_EQ(m.cpu.PC, 0x5000);
        EXPECT_EQ(m.cpu.S, 0xFC);
        EXPECT_EQ(m.memory[0x01FF], 0x23);
        EXPECT_EQ(m.memory[0x01FE], 0x45);
        EXPECT_EQ(m.memory[0x01FD], status);
        EXPECT_EQ(m.cpu.flagI, 0);
        EXPECT_EQ(cpu_GetStatus(m.cpu), status) << "the flags themselves do not change";
    }
}

TEST(CpuInterrupt, MaskedOrNothingPendingChangesNothing) {
    const auto machine = newMachine();
    Machine& m = *machine;
    armInterrupt(m, U | I, 0x2345);
    cpu_EnterIrq(m);
    EXPECT_EQ(m.cpu.PC, 0x2345);
    EXPECT_EQ(m.cpu.S, 0xFF);
    armInterrupt(m, U, 0x2345);
    m.chips[0].irqPending = 0;
    cpu_EnterIrq(m);
    EXPECT_EQ(m.cpu.PC, 0x2345);
    EXPECT_EQ(m.cpu.S, 0xFF);
    EXPECT_EQ(m.memory[0x01FF], 0);
}

TEST(CpuInterrupt, CliAndPlpEnterAtOnceRtiDoesNot) {
    const auto machine = newMachine();
    Machine& m = *machine;
    struct IrqCase {
        const char* name;
        uint8_t opcode;
        int s;                 // S before the instruction
        uint16_t returnTo;     // expected on the stack, or 0 when not entered
        uint16_t pcAfter;
    };
    for (const IrqCase& c : std::vector<IrqCase>{
             {"CLI", 0x58, 0xFF, 0x2001, 0x5000},
             {"PLP", 0x28, 0xFE, 0x2001, 0x5000},
             {"RTI", 0x40, 0xFC, 0, 0x3000},
             {"SEI", 0x78, 0xFF, 0, 0x2001},
         }) {
        SCOPED_TRACE(c.name);
        armInterrupt(m, U | I, 0x2000);
        m.cpu.S = uint8_t(c.s);
        m.memory[0x2000] = c.opcode;
        m.memory[0x01FD] = U;     // RTI: status with I clear
        m.memory[0x01FE] = 0x00;  // RTI: return $3000
        m.memory[0x01FF] = c.opcode == 0x28 ? U : 0x30;  // PLP: status with I clear
        cpu_Step(m);
        EXPECT_EQ(m.cpu.PC, c.pcAfter);
        if (c.returnTo) {
            EXPECT_EQ(m.cpu.S, 0xFC);
            EXPECT_EQ(m.memory[0x01FF], c.returnTo >> 8);
            EXPECT_EQ(m.memory[0x01FE], c.returnTo & 0xFF);
            EXPECT_EQ(m.memory[0x01FD] & 0x24, 0x20) << "pushed status has bit 5 set and I clear";
            EXPECT_EQ(m.cpu.flagI, 0);
        }
    }
}

}  // namespace

namespace {

// Hostile operands and registers at the edges of memory: every opcode must
// return a count of 2 to 8 (or 20 to stop) and stay inside the address space,
// which the sanitizer build checks on every access.
TEST(CpuDispatch, EveryOpcodeReturnsAValidCountWhateverItsOperands) {
    const auto machine = newMachine();
    Machine& m = *machine;
    // A fixed seed makes every run use the same bytes. The top byte is taken because the low bits
    // of such a generator repeat after short periods.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return uint8_t(seed >> 24);
    };
    for (int op = 0; op < 256; ++op) {
        for (uint16_t pc : {0xFFFD, 0xFFFE, 0xFFFF, 0x0000, 0x00FF, 0x01FF, 0xD1FF, 0x2000}) {
            for (int round = 0; round < 8; ++round) {
                resetMachine(m);
                for (int i = 0; i < 0x200; ++i) m.memory[i] = next();
                for (int i = 0xFFF0; i <= 0xFFFF; ++i) m.memory[i] = next();
                m.cpu.PC = pc;
                // Opcode and operands go in after the random fill, which would otherwise overwrite
                // them when pc lies in the first two pages or at the top.
                m.memory[pc] = uint8_t(op);
                // The bits of `round` combine the extremes: rounds 3 and 7 give operand $FFFF, and
                // round 7 adds X = Y = $FF, so an indexed address of $100FE has to wrap to $00FE.
                m.memory[uint16_t(pc + 1)] = round & 1 ? 0xFF : next();
                m.memory[uint16_t(pc + 2)] = round & 2 ? 0xFF : next();
                m.cpu.A = next();
                m.cpu.X = round & 4 ? 0xFF : next();
                m.cpu.Y = round & 4 ? 0xFF : next();
                m.cpu.S = round & 1 ? 0x00 : round & 2 ? 0xFF : next();
                cpu_SetStatus(m.cpu, next());
                // Odd rounds also have S = $00, so an entry during the step pushes at $0100 and
                // then has to wrap to $01FF.
                m.chips[0].irqPending = round & 1;
                const int cycles = cpu_Step(m);
                EXPECT_TRUE((cycles >= 2 && cycles <= 8) || cycles == kHalt)
                    << "opcode $" << std::hex << op << " returned " << std::dec << cycles;
            }
        }
    }
}

}  // namespace
