/* SPDX-License-Identifier: MIT */
// The machine's memory map as the processor sees it. Both I/O windows lie in
// $D000-$D7FF: $D2xx are the chips, $D40B and its mirrors read VCOUNT, and a
// store to $D40A (WSYNC) is a wait that the frame driver carries out.
#pragma once

#include "machine/machine.h"

constexpr uint16_t kWsyncAddress = 0xD40A;

// Chip reads and VCOUNT; only called for addresses in $D000-$D7FF.
uint8_t machine_ReadIo(Machine& m, uint16_t address);
// $D2xx: bit 4 selects the second chip of a stereo tune, a mono tune sees its
// one chip mirrored through the whole page.
void machine_StoreChip(Machine& m, uint16_t address, uint8_t value);
// The chip a $D2xx store is addressed to.
inline int machine_ChipOf(const Machine& m, uint16_t address) {
    return ((address & 0x10) && m.tune.header.stereo) ? 1 : 0;
}
// Only the first chip's interrupt lines reach the processor: the second
// chip's IRQEN is left unconnected, and a store to it reaches nothing.
inline bool machine_ChipStoreConnected(int chip, uint16_t address) { return chip == 0 || (address & 15) != 14; }
// Whether that store would change a chip's state: the routing of
// machine_StoreChip and the rule of pokey_WriteChangesState.
inline bool machine_ChipStoreChanges(const Machine& m, uint16_t address, uint8_t value) {
    const int chip = machine_ChipOf(m, address);
    return machine_ChipStoreConnected(chip, address) && pokey_WriteChangesState(m.chips[chip], address, value);
}

// One mask-and-compare clears every address outside the I/O windows for a
// plain memory read. VCOUNT is read without a call: code that waits for a
// scanline polls it in a tight loop.
inline uint8_t Machine::read(Machine& m, uint16_t address) {
    if ((address & 0xF800) != 0xD000) [[likely]] return m.memory[address];
    if ((address & 0xFF0F) == 0xD40B) return m.vcount;
    return machine_ReadIo(m, address);
}

inline void Machine::store(Machine& m, uint16_t address, uint8_t value) {
    if ((address & 0xFF00) == 0xD200) {
        machine_StoreChip(m, address, value);
        return;
    }
    m.memory[address] = value;
}

// machine_StoreChip lets the machine's observer (machine/observer.h), when
// it has one, see the store; this is the same store for a caller that only
// runs while the machine has no observer.
void machine_StoreChipUnobserved(Machine& m, uint16_t address, uint8_t value);
