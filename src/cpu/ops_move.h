// Loads, stores, transfers, the stack, jumps, branches, flag instructions, NOP
// and the instructions that stop emulation.
#pragma once

#include "cpu/modes.h"

template <class R>
struct Load {
    static void apply(uint8_t v) {
        R::ref() = v;
        setNZ(v);
    }
};

template <class From, class To, bool SetsFlags>
int op_Transfer() {
    const uint8_t v = From::get();
    To::ref() = v;
    if constexpr (SetsFlags) setNZ(v);
    cpuState.PC = uint16_t(cpuState.PC + 1);
    return 2;
}

inline int op_Pha() {
    cpuState.PC = uint16_t(cpuState.PC + 1);
    push(cpuState.A);
    return 3;
}

// The pushed byte carries B as stored; it is not forced to 1.
inline int op_Php() {
    cpuState.PC = uint16_t(cpuState.PC + 1);
    push(cpu_GetStatus());
    return 3;
}

inline int op_Pla() {
    cpuState.PC = uint16_t(cpuState.PC + 1);
    const uint8_t v = pull();
    cpuState.A = v;
    setNZ(v);
    return 4;
}

// A pulled status with I clear lets a pending interrupt in at once.
inline int op_Plp() {
    cpuState.PC = uint16_t(cpuState.PC + 1);
    cpu_SetStatus(pull());
    cpu_EnterIrq();
    return 4;
}

inline int op_JmpAbs() {
    cpuState.PC = operandWord();
    return 3;
}

// The pointer's high byte comes from the same page: JMP ($10FF) reads $10FF
// and $1000.
inline int op_JmpInd() {
    const uint16_t w = operandWord();
    const uint8_t low = busRead(w);
    const uint8_t high = busRead(uint16_t((w & 0xFF00) | ((w + 1) & 0xFF)));
    cpuState.PC = uint16_t(low | high << 8);
    return 6;
}

// JSR pushes the address of its own last byte; RTS adds the 1 back.
inline int op_Jsr() {
    const uint16_t r = uint16_t(cpuState.PC + 2);
    push(uint8_t(r >> 8));
    push(uint8_t(r));
    cpuState.PC = operandWord();
    return 6;
}

inline int op_Rts() {
    const uint8_t low = pull();
    const uint8_t high = pull();
    cpuState.PC = uint16_t((low | high << 8) + 1);
    return 6;
}

// RTI does not offer a pending interrupt, even when it clears I.
inline int op_Rti() {
    cpu_SetStatus(pull());
    const uint8_t low = pull();
    const uint8_t high = pull();
    cpuState.PC = uint16_t(low | high << 8);
    return 6;
}

// BRK ends the routine instead of running the break sequence.
inline int op_Brk() {
    cpuState.PC = uint16_t(cpuState.PC + 1);
    return kStopCycles;
}

// Opcodes the system does not run: PC stays on the opcode.
inline int op_Unsupported() { return kStopCycles; }

// $4B stops with PC one byte before the opcode.
inline int op_StopBack() {
    cpuState.PC = uint16_t(cpuState.PC - 1);
    return kStopCycles;
}

struct IfPlus {
    static bool taken() { return !(cpuState.nSource & 0x80); }
};
struct IfMinus {
    static bool taken() { return cpuState.nSource & 0x80; }
};
struct IfOverflowClear {
    static bool taken() { return !(cpuState.flagV & 1); }
};
struct IfOverflowSet {
    static bool taken() { return cpuState.flagV & 1; }
};
struct IfCarryClear {
    static bool taken() { return !(cpuState.flagC & 1); }
};
struct IfCarrySet {
    static bool taken() { return cpuState.flagC & 1; }
};
struct IfNotZero {
    static bool taken() { return cpuState.zSource != 0; }
};
struct IfZero {
    static bool taken() { return cpuState.zSource == 0; }
};

// 2 cycles not taken, 3 taken within the page of the next instruction, 4 into
// another page.
template <class Condition>
int op_Branch() {
    const uint16_t next = uint16_t(cpuState.PC + 2);
    cpuState.PC = next;
    if (!Condition::taken()) return 2;
    const uint16_t target = uint16_t(next + int8_t(operandByte()));
    cpuState.PC = target;
    return ((target ^ next) & 0xFF00) ? 4 : 3;
}

template <uint8_t CpuState::*Flag, uint8_t Value>
int op_SetFlag() {
    cpuState.*Flag = Value;
    cpuState.PC = uint16_t(cpuState.PC + 1);
    return 2;
}

// Clearing I lets a pending interrupt in at once, returning after the CLI.
inline int op_Cli() {
    cpuState.PC = uint16_t(cpuState.PC + 1);
    cpuState.flagI = 0;
    cpu_EnterIrq();
    return 2;
}

// NOPs read nothing, so an operand naming $D20A draws no random number.
template <int Length, int Cycles>
int op_Nop() {
    cpuState.PC = uint16_t(cpuState.PC + Length);
    return Cycles;
}
