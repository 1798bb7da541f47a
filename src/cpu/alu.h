/* SPDX-License-Identifier: MIT */
// The arithmetic steps shared by ADC, SBC, the compares and the combined
// undocumented instructions. Pure functions of the registers and one byte.
#pragma once

#include "cpu/bus.h"

// Decimal mode takes each byte as two 4-bit digits, digits above 9 included.
// N and Z describe the binary sum; V comes from the high digit after the low
// digit's adjustment and before its own.
inline void cpu_AddWithCarry(CpuState& cpu, uint8_t m) {
    const unsigned a = cpu.A;
    const unsigned c = cpu.flagC & 1;
    const unsigned sum = a + m + c;
    setNZ(cpu, uint8_t(sum));
    if (!(cpu.flagD & 1)) [[likely]] {
        cpu.flagC = uint8_t(sum >> 8);
        cpu.flagV = uint8_t((~(a ^ m) & (a ^ sum)) >> 7 & 1);
        cpu.A = uint8_t(sum);
        return;
    }
    unsigned lo = (a & 0x0F) + (m & 0x0F) + c;
    if (lo > 9) lo += 6;
    unsigned hi = (a >> 4) + (m >> 4) + (lo > 15 ? 1 : 0);
    cpu.flagV = uint8_t((~(a ^ m) & (a ^ (hi << 4))) >> 7 & 1);
    if (hi > 9) hi += 6;
    cpu.flagC = hi > 15 ? 1 : 0;
    cpu.A = uint8_t(hi << 4 | (lo & 0x0F));
}

// The flags come from the binary difference in both modes.
inline void cpu_SubtractWithBorrow(CpuState& cpu, uint8_t m) {
    const int a = cpu.A;
    const int borrow = 1 - (cpu.flagC & 1);
    const int difference = a - m - borrow;
    const uint8_t r = uint8_t(difference);
    cpu.flagC = difference >= 0 ? 1 : 0;
    cpu.flagV = uint8_t(((a ^ m) & (a ^ r)) >> 7 & 1);
    setNZ(cpu, r);
    if (!(cpu.flagD & 1)) [[likely]] {
        cpu.A = r;
        return;
    }
    int lo = (a & 0x0F) - (m & 0x0F) - borrow;
    int hi = (a >> 4) - (m >> 4);
    if (lo < 0) {
        lo -= 6;
        hi -= 1;
    }
    if (hi < 0) hi -= 6;
    cpu.A = uint8_t(hi * 16 + (lo & 0x0F));
}

// Compares also report the signed overflow of R - M in V.
inline void cpu_Compare(CpuState& cpu, uint8_t reg, uint8_t m) {
    const uint8_t r = uint8_t(reg - m);
    cpu.flagC = reg >= m ? 1 : 0;
    cpu.flagV = uint8_t(((reg ^ m) & (reg ^ r)) >> 7 & 1);
    setNZ(cpu, r);
}
