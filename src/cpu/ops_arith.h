/* SPDX-License-Identifier: MIT */
// Logic, add and subtract, compares, BIT, shifts and rotates, increments and
// decrements.
#pragma once

#include "cpu/alu.h"
#include "cpu/modes.h"

// Operations on one operand byte, split by where the result goes. Those with apply change
// registers or flags in CpuState, while those with modify return the new byte for the caller to
// store, so one shift serves both the accumulator and memory. The op_ templates are whole
// instructions that also advance PC and return the cycle count.
struct Ora {
    static void apply(CpuState& c, uint8_t v) { setNZ(c, c.A |= v); }
};
struct And {
    static void apply(CpuState& c, uint8_t v) { setNZ(c, c.A &= v); }
};
struct Eor {
    static void apply(CpuState& c, uint8_t v) { setNZ(c, c.A ^= v); }
};
struct Adc {
    static void apply(CpuState& c, uint8_t v) { cpu_AddWithCarry(c, v); }
};
struct Sbc {
    static void apply(CpuState& c, uint8_t v) { cpu_SubtractWithBorrow(c, v); }
};
template <class R>
struct Cmp {
    static void apply(CpuState& c, uint8_t v) { cpu_Compare(c, R::get(c), v); }
};

// N and V straight from the operand; Z from A AND M.
struct Bit {
    static void apply(CpuState& c, uint8_t v) {
        c.nSource = v;
        c.flagV = (v >> 6) & 1;
        // N and Z have separate sources because both can be set at once: A = $01 with operand $80
        // gives nSource $80 and zSource 0.
        c.zSource = c.A & v;
    }
};

struct Asl {
    static uint8_t modify(CpuState& c, uint8_t v) {
        c.flagC = v >> 7;
        const uint8_t r = uint8_t(v << 1);
        setNZ(c, r);
        return r;
    }
};
struct Lsr {
    static uint8_t modify(CpuState& c, uint8_t v) {
        c.flagC = v & 1;
        const uint8_t r = uint8_t(v >> 1);
        setNZ(c, r);
        return r;
    }
};
struct Rol {
    static uint8_t modify(CpuState& c, uint8_t v) {
        // The old carry enters bit 0 before flagC is overwritten: $80 with carry set gives $01,
        // carry set.
        const uint8_t r = uint8_t(v << 1 | (c.flagC & 1));
        c.flagC = v >> 7;
        setNZ(c, r);
        return r;
    }
};
struct Ror {
    static uint8_t modify(CpuState& c, uint8_t v) {
        // The old carry becomes bit 7, so it must be read before bit 0 replaces it: $01 with carry
        // set gives $80.
        const uint8_t r = uint8_t(v >> 1 | (c.flagC & 1) << 7);
        c.flagC = v & 1;
        setNZ(c, r);
        return r;
    }
};
struct Inc {
    static uint8_t modify(CpuState& c, uint8_t v) {
        // $FF wraps to 0. flagC is not written here, which lets Isb subtract with the earlier
        // carry.
        const uint8_t r = uint8_t(v + 1);
        setNZ(c, r);
        return r;
    }
};
struct Dec {
    static uint8_t modify(CpuState& c, uint8_t v) {
        const uint8_t r = uint8_t(v - 1);
        setNZ(c, r);
        return r;
    }
};

template <class M, class Op>
int op_Accumulator(M& m) {
    m.cpu.A = Op::modify(m.cpu, m.cpu.A);
    m.cpu.PC = uint16_t(m.cpu.PC + 1);
    return 2;
}

template <class M, class R, int Delta>
int op_Count(M& m) {
    // The cast wraps the count to a byte: 0 with Delta -1 gives $FF.
    const uint8_t r = uint8_t(R::get(m.cpu) + Delta);
    R::ref(m.cpu) = r;
    setNZ(m.cpu, r);
    m.cpu.PC = uint16_t(m.cpu.PC + 1);
    return 2;
}
