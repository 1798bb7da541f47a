/* SPDX-License-Identifier: MIT */
// Bus primitives shared by the instruction handlers: operands, the stack,
// the lazy N/Z flags, the deferred store and the interrupt entry.
#pragma once

#include "cpu/cpu.h"

template <class M>
inline uint8_t operandByte(const M& m) {
    return m.fetchWord[1];
}
template <class M>
inline uint16_t operandWord(const M& m) {
    return uint16_t(m.fetchWord[1] | m.fetchWord[2] << 8);
}

inline void setNZ(CpuState& cpu, uint8_t value) {
    cpu.nSource = value;
    cpu.zSource = value;
}

// The stack is page 1; S names the next free slot and wraps within the page.
template <class M>
inline void push(M& m, uint8_t value) {
    m.memory[0x100 + m.cpu.S] = value;
    m.cpu.S = uint8_t(m.cpu.S - 1);
}
template <class M>
inline uint8_t pull(M& m) {
    m.cpu.S = uint8_t(m.cpu.S + 1);
    return m.memory[0x100 + m.cpu.S];
}

template <class M>
inline void leavePendingStore(M& m, uint16_t address, uint8_t value) {
    m.pendingStore.address = address;
    m.pendingStore.value = value;
    m.pendingStore.isSet = 1;
}

// Entry neither sets I nor touches B, and costs no cycles; PC already names
// the next instruction whenever this runs.
template <class M>
inline void cpu_EnterIrq(M& m) {
    if (m.cpu.flagI & 1) return;
    if (!M::irqAsserted(m)) return;
    push(m, uint8_t(m.cpu.PC >> 8));
    push(m, uint8_t(m.cpu.PC));
    push(m, cpu_GetStatus(m.cpu));
    m.cpu.PC = uint16_t(m.memory[0xFFFE] | m.memory[0xFFFF] << 8);
}
