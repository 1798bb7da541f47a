/* SPDX-License-Identifier: MIT */
// The undocumented opcodes that run: the combined read-modify-write
// instructions, LAX and the simplified $8B and $AB. SAX and $93 are stores of
// A AND X (RegAX); the NOPs and the stopping opcodes share ops_move.h.
#pragma once

#include "cpu/ops_arith.h"

// Each combined instruction is a shift, rotate, increment or decrement of the
// byte in memory followed by an operation on the modified byte; the modified
// byte is the one written back. RRA adds with the bit just rotated out as its
// carry; ISB subtracts borrowing from the carry held before the instruction.
template <class Modify, class Then>
struct Combined {
    static uint8_t modify(CpuState& c, uint8_t v) {
        const uint8_t r = Modify::modify(c, v);
        Then::apply(c, r);
        return r;
    }
};
using Slo = Combined<Asl, Ora>;
using Rla = Combined<Rol, And>;
using Sre = Combined<Lsr, Eor>;
using Rra = Combined<Ror, Adc>;
using Dcp = Combined<Dec, Cmp<RegA>>;
using Isb = Combined<Inc, Sbc>;

struct Lax {
    static void apply(CpuState& c, uint8_t v) {
        c.A = c.X = v;
        setNZ(c, v);
    }
};

// $8B: A = X AND operand.
struct Ane {
    static void apply(CpuState& c, uint8_t v) { setNZ(c, c.A = uint8_t(c.X & v)); }
};

// $AB: A = A AND operand, then X = A.
struct Lxa {
    static void apply(CpuState& c, uint8_t v) {
        c.A = c.X = uint8_t(c.A & v);
        setNZ(c, c.A);
    }
};
