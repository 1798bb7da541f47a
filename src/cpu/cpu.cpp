// Processor state, memory map, store routing, interrupt entry and dispatch.
#include "cpu/cpu.h"

#include "cpu/bus.h"
#include "pokey/pokey.h"
#include "tune/tune.h"

CpuState cpuState;
uint8_t machineMemory[65536];
uint8_t fetchWord[4];
PendingStore pendingStore;
uint8_t vcountValue;

void cpu_SetStatus(uint8_t status) {
    cpuState.nSource = status;
    cpuState.zSource = (status & 0x02) ? 0 : 1;
    cpuState.flagV = (status >> 6) & 1;
    cpuState.flagB = (status >> 4) & 1;
    cpuState.flagD = (status >> 3) & 1;
    cpuState.flagI = (status >> 2) & 1;
    cpuState.flagC = status & 1;
}

// Bit 5 always reads 1; bit 4 is the stored B flag, never forced.
uint8_t cpu_GetStatus() {
    return uint8_t((cpuState.nSource & 0x80) | (cpuState.flagV & 1) << 6 | 0x20 | (cpuState.flagB & 1) << 4 |
                   (cpuState.flagD & 1) << 3 | (cpuState.flagI & 1) << 2 | (cpuState.zSource == 0) << 1 |
                   (cpuState.flagC & 1));
}

void cpu_Reset() {
    cpuState.PC = 0xFFFF;
    cpuState.S = 0xFF;
    cpuState.A = cpuState.X = cpuState.Y = 0;
    cpu_SetStatus(0x20);
}

uint8_t cpu_ReadIo(uint16_t address) {
    if ((address & 0xFF00) == 0xD200) return pokey_Read(address);
    if ((address & 0xFF0F) == 0xD40B) return vcountValue;  // VCOUNT and its mirrors
    return machineMemory[address];
}

uint8_t cpu_Read(uint16_t address) { return busRead(address); }

// $D2xx belongs to the chips: bit 4 selects the second chip of a stereo tune,
// a mono tune sees its one chip mirrored through the whole page.
void cpu_Store(uint16_t address, uint8_t value) {
    if ((address & 0xFF00) == 0xD200) {
        const int chip = ((address & 0x10) && tuneHeader.stereo) ? 1 : 0;
        pokey_Write(pokeyChips[chip], address, value);
        return;
    }
    machineMemory[address] = value;
}

// Entry neither sets I nor touches B, and costs no cycles; PC already names
// the next instruction whenever this runs.
void cpu_EnterIrq() {
    if (cpuState.flagI & 1) return;
    if (!pokeyChips[0].irqPending) return;
    push(uint8_t(cpuState.PC >> 8));
    push(uint8_t(cpuState.PC));
    push(cpu_GetStatus());
    cpuState.PC = uint16_t(machineMemory[0xFFFE] | machineMemory[0xFFFF] << 8);
}

int cpu_Step() {
    cpu_Fetch();
    return opcodeTable[fetchWord[0]]();
}
