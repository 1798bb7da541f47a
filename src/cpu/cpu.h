/* SPDX-License-Identifier: MIT */
// The 6502 processor: registers, the deferred store and the named results of
// an instruction. The processor owns no memory map: every routine here is a
// template over the system it runs in, which supplies
//   m.cpu, m.memory[65536], m.fetchWord[4], m.pendingStore  (the state), and
//   M::read(m, address)    a read through the system's I/O windows,
//   M::store(m, address, value)  a store through the system's routing,
//   M::irqAsserted(m)      whether the interrupt line is held low.
#pragma once

#include <cstdint>
#include <cstring>

struct CpuState {
    uint8_t A, X, Y, S;
    uint16_t PC;
    uint8_t nSource;  // N is bit 7
    uint8_t zSource;  // Z is set exactly when this is 0
    uint8_t flagV, flagB, flagD, flagI, flagC;
};

struct PendingStore {
    uint16_t address;
    uint8_t value;
    uint8_t isSet;
};

// What a handler returns: the instruction's cycle count (2 to 8), or one of
// the two results below, which no instruction takes as its count.
constexpr int kLongestInstruction = 8;
// BRK and the opcodes the system does not run: the current routine or period
// stops here and no pending store is completed.
constexpr int kHalt = 20;
// Only from a table built with idle reports: a JMP to its own address. The
// jump is still performed; nothing but time changes until something outside
// the processor does.
constexpr int kIdleJump = 16;

inline bool cpu_Halted(int result) { return result == kHalt; }
inline bool cpu_IsCycleCount(int result) { return result <= kLongestInstruction; }

void cpu_Reset(CpuState& cpu);

// The status register as a byte. Inline, so that an instruction loop that
// holds the registers in a local copy can keep them out of memory.
inline void cpu_SetStatus(CpuState& cpu, uint8_t status) {
    cpu.nSource = status;
    cpu.zSource = (status & 0x02) ? 0 : 1;
    cpu.flagV = (status >> 6) & 1;
    cpu.flagB = (status >> 4) & 1;
    cpu.flagD = (status >> 3) & 1;
    cpu.flagI = (status >> 2) & 1;
    cpu.flagC = status & 1;
}

// Bit 5 always reads 1; bit 4 is the stored B flag, never forced.
inline uint8_t cpu_GetStatus(const CpuState& cpu) {
    return uint8_t((cpu.nSource & 0x80) | (cpu.flagV & 1) << 6 | 0x20 | (cpu.flagB & 1) << 4 | (cpu.flagD & 1) << 3 |
                   (cpu.flagI & 1) << 2 | (cpu.zSource == 0) << 1 | (cpu.flagC & 1));
}

template <class M>
using OpcodeHandler = int (*)(M&);

// Reads the four bytes at PC into fetchWord; past $FFFC they wrap to $0000.
template <class M>
inline void cpu_Fetch(M& m) {
    const uint16_t pc = m.cpu.PC;
    if (pc <= 0xFFFC) [[likely]] {
        std::memcpy(m.fetchWord, m.memory + pc, 4);
    } else {
        for (unsigned i = 0; i < 4; ++i) m.fetchWord[i] = m.memory[uint16_t(pc + i)];
    }
}
