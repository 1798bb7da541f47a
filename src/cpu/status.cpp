// SPDX-License-Identifier: MIT
// The processor's reset.
#include "cpu/cpu.h"

void cpu_Reset(CpuState& cpu) {
    cpu.PC = 0xFFFF;
    cpu.S = 0xFF;
    cpu.A = cpu.X = cpu.Y = 0;
    cpu_SetStatus(cpu, 0x20);
}
