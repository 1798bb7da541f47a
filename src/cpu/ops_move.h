/* SPDX-License-Identifier: MIT */
// Loads, stores, transfers, the stack, jumps, branches, flag instructions, NOP
// and the instructions that stop emulation.
#pragma once

#include "cpu/modes.h"

template <class R>
struct Load {
    static void apply(CpuState& cpu, uint8_t v) {
        R::ref(cpu) = v;
        setNZ(cpu, v);
    }
};

template <class M, class From, class To, bool SetsFlags>
int op_Transfer(M& m) {
    const uint8_t v = From::get(m.cpu);
    To::ref(m.cpu) = v;
    if constexpr (SetsFlags) setNZ(m.cpu, v);
    m.cpu.PC = uint16_t(m.cpu.PC + 1);
    return 2;
}

template <class M>
int op_Pha(M& m) {
    m.cpu.PC = uint16_t(m.cpu.PC + 1);
    push(m, m.cpu.A);
    return 3;
}

// The pushed byte carries B as stored; it is not forced to 1.
template <class M>
int op_Php(M& m) {
    m.cpu.PC = uint16_t(m.cpu.PC + 1);
    push(m, cpu_GetStatus(m.cpu));
    return 3;
}

template <class M>
int op_Pla(M& m) {
    m.cpu.PC = uint16_t(m.cpu.PC + 1);
    const uint8_t v = pull(m);
    m.cpu.A = v;
    setNZ(m.cpu, v);
    return 4;
}

// A pulled status with I clear lets a pending interrupt in at once.
template <class M>
int op_Plp(M& m) {
    m.cpu.PC = uint16_t(m.cpu.PC + 1);
    cpu_SetStatus(m.cpu, pull(m));
    cpu_EnterIrq(m);
    return 4;
}

// With kReportIdle, a jump to its own address says so (it still jumps).
template <class M, bool kReportIdle>
int op_JmpAbs(M& m) {
    const uint16_t target = operandWord(m);
    if constexpr (kReportIdle) {
        if (target == m.cpu.PC) return kIdleJump;
    }
    m.cpu.PC = target;
    return 3;
}

// The pointer's high byte comes from the same page: JMP ($10FF) reads $10FF
// and $1000.
template <class M>
int op_JmpInd(M& m) {
    const uint16_t w = operandWord(m);
    const uint8_t low = M::read(m, w);
    const uint8_t high = M::read(m, uint16_t((w & 0xFF00) | ((w + 1) & 0xFF)));
    m.cpu.PC = uint16_t(low | high << 8);
    return 6;
}

// JSR pushes the address of its own last byte; RTS adds the 1 back. The
// target is the operand fetched with the opcode, even when the pushes
// overwrite the operand's bytes in page 1.
template <class M>
int op_Jsr(M& m) {
    const uint16_t r = uint16_t(m.cpu.PC + 2);
    push(m, uint8_t(r >> 8));
    push(m, uint8_t(r));
    m.cpu.PC = operandWord(m);
    return 6;
}

template <class M>
int op_Rts(M& m) {
    const uint8_t low = pull(m);
    const uint8_t high = pull(m);
    m.cpu.PC = uint16_t((low | high << 8) + 1);
    return 6;
}

// RTI does not offer a pending interrupt, even when it clears I.
template <class M>
int op_Rti(M& m) {
    cpu_SetStatus(m.cpu, pull(m));
    const uint8_t low = pull(m);
    const uint8_t high = pull(m);
    m.cpu.PC = uint16_t(low | high << 8);
    return 6;
}

// BRK ends the routine instead of running the break sequence.
template <class M>
int op_Brk(M& m) {
    m.cpu.PC = uint16_t(m.cpu.PC + 1);
    return kHalt;
}

// Opcodes the system does not run: PC stays on the opcode.
template <class M>
int op_Unsupported(M&) {
    return kHalt;
}

// $4B stops with PC one byte before the opcode.
template <class M>
int op_StopBack(M& m) {
    m.cpu.PC = uint16_t(m.cpu.PC - 1);
    return kHalt;
}

struct IfPlus {
    static bool taken(const CpuState& c) { return !(c.nSource & 0x80); }
};
struct IfMinus {
    static bool taken(const CpuState& c) { return c.nSource & 0x80; }
};
struct IfOverflowClear {
    static bool taken(const CpuState& c) { return !(c.flagV & 1); }
};
struct IfOverflowSet {
    static bool taken(const CpuState& c) { return c.flagV & 1; }
};
struct IfCarryClear {
    static bool taken(const CpuState& c) { return !(c.flagC & 1); }
};
struct IfCarrySet {
    static bool taken(const CpuState& c) { return c.flagC & 1; }
};
struct IfNotZero {
    static bool taken(const CpuState& c) { return c.zSource != 0; }
};
struct IfZero {
    static bool taken(const CpuState& c) { return c.zSource == 0; }
};

// 2 cycles not taken, 3 taken within the page of the next instruction, 4 into
// another page.
template <class M, class Condition>
int op_Branch(M& m) {
    const uint16_t next = uint16_t(m.cpu.PC + 2);
    m.cpu.PC = next;
    if (!Condition::taken(m.cpu)) return 2;
    const uint16_t target = uint16_t(next + int8_t(operandByte(m)));
    m.cpu.PC = target;
    return ((target ^ next) & 0xFF00) ? 4 : 3;
}

template <class M, uint8_t CpuState::*Flag, uint8_t Value>
int op_SetFlag(M& m) {
    m.cpu.*Flag = Value;
    m.cpu.PC = uint16_t(m.cpu.PC + 1);
    return 2;
}

// Clearing I lets a pending interrupt in at once, returning after the CLI.
template <class M>
int op_Cli(M& m) {
    m.cpu.PC = uint16_t(m.cpu.PC + 1);
    m.cpu.flagI = 0;
    cpu_EnterIrq(m);
    return 2;
}

// NOPs read nothing, so an operand naming $D20A draws no random number.
template <class M, int Length, int Cycles>
int op_Nop(M& m) {
    m.cpu.PC = uint16_t(m.cpu.PC + Length);
    return Cycles;
}
