// Bus primitives shared by the instruction handlers: operands, the I/O read
// window, the stack and the lazy N/Z flags.
#pragma once

#include "cpu/cpu.h"

// The chip and VCOUNT reads; only called for addresses in $D000-$D7FF.
uint8_t cpu_ReadIo(uint16_t address);

inline uint8_t operandByte() { return fetchWord[1]; }
inline uint16_t operandWord() { return uint16_t(fetchWord[1] | fetchWord[2] << 8); }

// Both I/O windows lie in $D000-$D7FF, so one mask-and-compare clears every
// other address for a plain memory read.
// VCOUNT is read here without a call: code that waits for a scanline polls it
// in a tight loop.
inline uint8_t busRead(uint16_t address) {
    if ((address & 0xF800) != 0xD000) [[likely]] return machineMemory[address];
    if ((address & 0xFF0F) == 0xD40B) return vcountValue;
    return cpu_ReadIo(address);
}

inline void setNZ(uint8_t value) {
    cpuState.nSource = value;
    cpuState.zSource = value;
}

// The stack is page 1; S names the next free slot and wraps within the page.
inline void push(uint8_t value) {
    machineMemory[0x100 + cpuState.S] = value;
    cpuState.S = uint8_t(cpuState.S - 1);
}
inline uint8_t pull() {
    cpuState.S = uint8_t(cpuState.S + 1);
    return machineMemory[0x100 + cpuState.S];
}

inline void leavePendingStore(uint16_t address, uint8_t value) {
    pendingStore.address = address;
    pendingStore.value = value;
    pendingStore.isSet = 1;
}
