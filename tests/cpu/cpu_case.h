/* SPDX-License-Identifier: MIT */
// Table-driven single-instruction cases: registers, memory and code in;
// registers, status, memory, the left store and the count out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "machine/machine.h"

struct MemByte {
    uint16_t address;
    uint8_t value;
};

// -1 in an expected field means "as before the instruction".
struct CpuRegs {
    int A = 0, X = 0, Y = 0, S = 0xFF, P = 0x20, PC = 0x2000;
};
struct ExpectedRegs {
    int A = -1, X = -1, Y = -1, S = -1, P = -1, PC = -1;
};

struct CpuCase {
    const char* name = "";
    std::vector<uint8_t> code{};  // placed at in.PC
    CpuRegs in{};
    std::vector<MemByte> memory{};  // set before the instruction
    ExpectedRegs out{};
    std::vector<MemByte> written{};  // memory that must differ afterwards; all else unchanged
    std::optional<MemByte> pending{};
    int cycles = 0;
};

// A machine of the test's own, on the heap (it holds the sample ring), as
// resetMachine leaves it.
std::unique_ptr<Machine> newMachine();

// Powers the machine on, then resets both chips and the processor: memory
// clear, no store left, no interrupt pending, a mono tune, VCOUNT 0.
void resetMachine(Machine& m);

// Runs one instruction per case through cpu_Step, each on a machine fresh from
// resetMachine whose VCOUNT reads give `vcount`, and checks every field; the
// left store is checked, not completed.
void runCases(const std::vector<CpuCase>& cases, uint8_t vcount = 0);
