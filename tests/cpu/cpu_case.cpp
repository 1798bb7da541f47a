// SPDX-License-Identifier: MIT
#include "cpu_case.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cpu/opcode_table.h"
#include "machine/memory_map.h"
#include "pokey/pokey.h"

std::unique_ptr<Machine> newMachine() {
    auto m = std::make_unique<Machine>();
    resetMachine(*m);
    return m;
}

// The power-on clears memory and the left store, resets the processor and
// leaves no tune (so mono); the chip resets leave no interrupt pending.
void resetMachine(Machine& m) {
    machine_PowerOn(m);
    pokey_Reset(m.chips[0]);
    pokey_Reset(m.chips[1]);
}

namespace {
// A negative want stands for the value before the step. It can't collide with a real expectation,
// because registers and PC are never negative.
void expectReg(const char* name, unsigned got, int want, int before) {
    const unsigned expected = unsigned(want < 0 ? before : want);
    EXPECT_EQ(got, expected) << name << " is $" << std::hex << got << ", want $" << expected;
}
}  // namespace

void runCases(const std::vector<CpuCase>& cases, uint8_t vcount) {
    // Expected memory for the current case. It is static to keep 64 KB off the stack, and each
    // case overwrites it in full.
    static uint8_t image[65536];
    const std::unique_ptr<Machine> machine = newMachine();
    Machine& m = *machine;
    for (const CpuCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetMachine(m);
        // Must follow the reset, which puts VCOUNT back to 0.
        m.vcount = vcount;
        for (const MemByte& b : c.memory) m.memory[b.address] = b.value;
        // Code goes in after the case's memory, so it wins where they overlap, and the address
        // wraps from $FFFF to $0000.
        for (size_t i = 0; i < c.code.size(); ++i) m.memory[uint16_t(c.in.PC + i)] = c.code[i];
        m.cpu.A = uint8_t(c.in.A);
        m.cpu.X = uint8_t(c.in.X);
        m.cpu.Y = uint8_t(c.in.Y);
        m.cpu.S = uint8_t(c.in.S);
        m.cpu.PC = uint16_t(c.in.PC);
        cpu_SetStatus(m.cpu, uint8_t(c.in.P));
        // Taken after setup and before the step, then patched with the expected writes. A pending
        // store is not patched in, so one that reached memory early shows up as a difference.
        std::memcpy(image, m.memory, sizeof image);
        for (const MemByte& b : c.written) image[b.address] = b.value;

        const int cycles = cpu_Step(m);

        EXPECT_EQ(cycles, c.cycles);
        expectReg("A", m.cpu.A, c.out.A, c.in.A);
        expectReg("X", m.cpu.X, c.out.X, c.in.X);
        expectReg("Y", m.cpu.Y, c.out.Y, c.in.Y);
        expectReg("S", m.cpu.S, c.out.S, c.in.S);
        // Bit 5 reads back as set even if a case starts with it clear.
        expectReg("P", cpu_GetStatus(m.cpu), c.out.P, c.in.P | 0x20);
        expectReg("PC", m.cpu.PC, c.out.PC, c.in.PC);
        if (c.pending) {
            EXPECT_TRUE(m.pendingStore.isSet) << "no store left";
            EXPECT_EQ(m.pendingStore.address, c.pending->address);
            EXPECT_EQ(m.pendingStore.value, c.pending->value);
        } else {
            EXPECT_FALSE(m.pendingStore.isSet) << "unexpected store left at $" << std::hex << m.pendingStore.address;
        }
        for (size_t a = 0; a < sizeof image; ++a) {
            if (m.memory[a] != image[a]) {
                ADD_FAILURE() << "memory $" << std::hex << a << " is $" << int(m.memory[a]) << ", want $"
                              << int(image[a]);
                // One wrong address per case is enough; a runaway write could otherwise report
                // thousands.
                break;
            }
        }
    }
}
