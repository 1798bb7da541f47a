#include "cpu_case.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cpu/cpu.h"
#include "pokey/pokey.h"
#include "tune/tune.h"

void resetMachine() {
    static const bool tablesBuilt = [] {
        pokey_BuildTables(pokeyChips[0]);
        pokey_BuildTables(pokeyChips[1]);
        return true;
    }();
    (void)tablesBuilt;
    pokey_Reset(pokeyChips[0]);
    pokey_Reset(pokeyChips[1]);
    std::memset(machineMemory, 0, sizeof machineMemory);
    pokeyChips[0].irqPending = 0;
    tuneHeader.stereo = false;
    pendingStore = {};
    cpu_Reset();
}

namespace {
void expectReg(const char* name, unsigned got, int want, int before) {
    const unsigned expected = unsigned(want < 0 ? before : want);
    EXPECT_EQ(got, expected) << name << " is $" << std::hex << got << ", want $" << expected;
}
}  // namespace

void runCases(const std::vector<CpuCase>& cases) {
    static uint8_t image[65536];
    for (const CpuCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetMachine();
        for (const MemByte& m : c.memory) machineMemory[m.address] = m.value;
        for (size_t i = 0; i < c.code.size(); ++i) machineMemory[uint16_t(c.in.PC + i)] = c.code[i];
        cpuState.A = uint8_t(c.in.A);
        cpuState.X = uint8_t(c.in.X);
        cpuState.Y = uint8_t(c.in.Y);
        cpuState.S = uint8_t(c.in.S);
        cpuState.PC = uint16_t(c.in.PC);
        cpu_SetStatus(uint8_t(c.in.P));
        std::memcpy(image, machineMemory, sizeof image);
        for (const MemByte& m : c.written) image[m.address] = m.value;

        const int cycles = cpu_Step();

        EXPECT_EQ(cycles, c.cycles);
        expectReg("A", cpuState.A, c.out.A, c.in.A);
        expectReg("X", cpuState.X, c.out.X, c.in.X);
        expectReg("Y", cpuState.Y, c.out.Y, c.in.Y);
        expectReg("S", cpuState.S, c.out.S, c.in.S);
        expectReg("P", cpu_GetStatus(), c.out.P, c.in.P | 0x20);
        expectReg("PC", cpuState.PC, c.out.PC, c.in.PC);
        if (c.pending) {
            EXPECT_TRUE(pendingStore.isSet) << "no store left";
            EXPECT_EQ(pendingStore.address, c.pending->address);
            EXPECT_EQ(pendingStore.value, c.pending->value);
        } else {
            EXPECT_FALSE(pendingStore.isSet) << "unexpected store left at $" << std::hex << pendingStore.address;
        }
        for (size_t a = 0; a < sizeof image; ++a) {
            if (machineMemory[a] != image[a]) {
                ADD_FAILURE() << "memory $" << std::hex << a << " is $" << int(machineMemory[a]) << ", want $"
                              << int(image[a]);
                break;
            }
        }
    }
}
