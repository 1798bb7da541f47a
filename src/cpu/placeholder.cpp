// Smallest real form of the processor until the full core lands.
#include "cpu/cpu.h"

// A processor that executes nothing: every opcode handler and cpu_Step return kStopCycles, while
// the status byte, reset and plain array-backed memory work on the shared globals.
CpuState cpuState;
uint8_t machineMemory[65536];
uint8_t fetchWord[4];
PendingStore pendingStore;
uint8_t vcountValue;

static int op_Stop() { return kStopCycles; }
// Two rows of sixteen S8 groups, eight entries each, fill all 256 slots.
const OpcodeHandler opcodeTable[256] = {
#define S8 op_Stop, op_Stop, op_Stop, op_Stop, op_Stop, op_Stop, op_Stop, op_Stop
    S8, S8, S8, S8, S8, S8, S8, S8, S8, S8, S8, S8, S8, S8, S8, S8,
    S8, S8, S8, S8, S8, S8, S8, S8, S8, S8, S8, S8, S8, S8, S8, S8,
#undef S8
};

void cpu_SetStatus(uint8_t s) {
    cpuState.nSource = s;
    // Z is held inverted, as a value that is zero when the flag is set: status $02 stores 0.
    cpuState.zSource = (s & 2) ? 0 : 1;
    cpuState.flagV = (s >> 6) & 1;
    cpuState.flagB = (s >> 4) & 1;
    cpuState.flagD = (s >> 3) & 1;
    cpuState.flagI = (s >> 2) & 1;
    cpuState.flagC = s & 1;
}
uint8_t cpu_GetStatus() {
    // Only bit 7 of nSource counts, and bit 5 always reads 1, so setting $00 reads back as $20.
    return (cpuState.nSource & 0x80) | (cpuState.flagV & 1) << 6 | 0x20 | (cpuState.flagB & 1) << 4 |
           (cpuState.flagD & 1) << 3 | (cpuState.flagI & 1) << 2 | (cpuState.zSource == 0) << 1 | (cpuState.flagC & 1);
}
void cpu_Reset() {
    cpuState.PC = 0xFFFF;
    cpuState.S = 0xFF;
    cpuState.A = cpuState.X = cpuState.Y = 0;
    cpu_SetStatus(0x20);
}
int cpu_Step() { return kStopCycles; }
void cpu_EnterIrq() {}
uint8_t cpu_Read(uint16_t a) { return machineMemory[a]; }
void cpu_Store(uint16_t a, uint8_t v) { machineMemory[a] = v; }
