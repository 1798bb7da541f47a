// The status register as a byte, and the processor's reset.
#include "cpu/cpu.h"

void cpu_SetStatus(CpuState& cpu, uint8_t status) {
    cpu.nSource = status;
    cpu.zSource = (status & 0x02) ? 0 : 1;
    cpu.flagV = (status >> 6) & 1;
    cpu.flagB = (status >> 4) & 1;
    cpu.flagD = (status >> 3) & 1;
    cpu.flagI = (status >> 2) & 1;
    cpu.flagC = status & 1;
}

// Bit 5 always reads 1; bit 4 is the stored B flag, never forced.
uint8_t cpu_GetStatus(const CpuState& cpu) {
    return uint8_t((cpu.nSource & 0x80) | (cpu.flagV & 1) << 6 | 0x20 | (cpu.flagB & 1) << 4 | (cpu.flagD & 1) << 3 |
                   (cpu.flagI & 1) << 2 | (cpu.zSource == 0) << 1 | (cpu.flagC & 1));
}

void cpu_Reset(CpuState& cpu) {
    cpu.PC = 0xFFFF;
    cpu.S = 0xFF;
    cpu.A = cpu.X = cpu.Y = 0;
    cpu_SetStatus(cpu, 0x20);
}
