// Logic, add and subtract, compares, BIT, shifts and rotates, increments and
// decrements.
#pragma once

#include "cpu/alu.h"
#include "cpu/modes.h"

struct Ora {
    static void apply(uint8_t v) { setNZ(cpuState.A |= v); }
};
struct And {
    static void apply(uint8_t v) { setNZ(cpuState.A &= v); }
};
struct Eor {
    static void apply(uint8_t v) { setNZ(cpuState.A ^= v); }
};
struct Adc {
    static void apply(uint8_t v) { cpu_AddWithCarry(v); }
};
struct Sbc {
    static void apply(uint8_t v) { cpu_SubtractWithBorrow(v); }
};
template <class R>
struct Cmp {
    static void apply(uint8_t v) { cpu_Compare(R::get(), v); }
};

// N and V straight from the operand; Z from A AND M.
struct Bit {
    static void apply(uint8_t v) {
        cpuState.nSource = v;
        cpuState.flagV = (v >> 6) & 1;
        cpuState.zSource = cpuState.A & v;
    }
};

struct Asl {
    static uint8_t modify(uint8_t v) {
        cpuState.flagC = v >> 7;
        const uint8_t r = uint8_t(v << 1);
        setNZ(r);
        return r;
    }
};
struct Lsr {
    static uint8_t modify(uint8_t v) {
        cpuState.flagC = v & 1;
        const uint8_t r = uint8_t(v >> 1);
        setNZ(r);
        return r;
    }
};
struct Rol {
    static uint8_t modify(uint8_t v) {
        const uint8_t r = uint8_t(v << 1 | (cpuState.flagC & 1));
        cpuState.flagC = v >> 7;
        setNZ(r);
        return r;
    }
};
struct Ror {
    static uint8_t modify(uint8_t v) {
        const uint8_t r = uint8_t(v >> 1 | (cpuState.flagC & 1) << 7);
        cpuState.flagC = v & 1;
        setNZ(r);
        return r;
    }
};
struct Inc {
    static uint8_t modify(uint8_t v) {
        const uint8_t r = uint8_t(v + 1);
        setNZ(r);
        return r;
    }
};
struct Dec {
    static uint8_t modify(uint8_t v) {
        const uint8_t r = uint8_t(v - 1);
        setNZ(r);
        return r;
    }
};

template <class Op>
int op_Accumulator() {
    cpuState.A = Op::modify(cpuState.A);
    cpuState.PC = uint16_t(cpuState.PC + 1);
    return 2;
}

template <class R, int Delta>
int op_Count() {
    const uint8_t r = uint8_t(R::get() + Delta);
    R::ref() = r;
    setNZ(r);
    cpuState.PC = uint16_t(cpuState.PC + 1);
    return 2;
}
