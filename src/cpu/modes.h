/* SPDX-License-Identifier: MIT */
// Addressing modes and access kinds. Each mode names its length, how its
// operand is reached (immediate, straight from memory, or through the system's
// I/O read rules and the deferred store) and its counts for the three
// instruction kinds; the handlers in the family headers are templates over
// these and over the system M.
#pragma once

#include "cpu/bus.h"

// Register names as template arguments.
template <uint8_t CpuState::*Field>
struct Reg {
    static uint8_t& ref(CpuState& cpu) { return cpu.*Field; }
    static uint8_t get(const CpuState& cpu) { return cpu.*Field; }
};
using RegA = Reg<&CpuState::A>;
using RegX = Reg<&CpuState::X>;
using RegY = Reg<&CpuState::Y>;
using RegS = Reg<&CpuState::S>;
// A AND X, the value the undocumented stores write.
struct RegAX {
    static uint8_t get(const CpuState& cpu) { return uint8_t(cpu.A & cpu.X); }
};

enum class Access { Immediate, Direct, Bus };

struct Effective {
    uint16_t address;
    uint8_t crossed;  // 1 when indexing carried into the next page
};

struct Imm {
    static constexpr int length = 2;
    static constexpr Access access = Access::Immediate;
    static constexpr int readCycles = 2;
};

struct Zp {
    static constexpr int length = 2;
    static constexpr Access access = Access::Direct;
    static constexpr int readCycles = 3, storeCycles = 3, modifyCycles = 5;
    template <class M>
    static Effective ea(const M& m) {
        return {operandByte(m), 0};
    }
};

// Zero-page indexing wraps within page 0.
template <class R>
struct ZpIndexed {
    static constexpr int length = 2;
    static constexpr Access access = Access::Direct;
    static constexpr int readCycles = 4, storeCycles = 4, modifyCycles = 6;
    template <class M>
    static Effective ea(const M& m) {
        return {uint8_t(operandByte(m) + R::get(m.cpu)), 0};
    }
};
using ZpX = ZpIndexed<RegX>;
using ZpY = ZpIndexed<RegY>;

struct Abs {
    static constexpr int length = 3;
    static constexpr Access access = Access::Bus;
    static constexpr int readCycles = 4, storeCycles = 4, modifyCycles = 6;
    template <class M>
    static Effective ea(const M& m) {
        return {operandWord(m), 0};
    }
};

template <class R>
struct AbsIndexed {
    static constexpr int length = 3;
    static constexpr Access access = Access::Bus;
    static constexpr int readCycles = 4, storeCycles = 5, modifyCycles = 7;
    template <class M>
    static Effective ea(const M& m) {
        return {uint16_t(operandWord(m) + R::get(m.cpu)), uint8_t((m.fetchWord[1] + R::get(m.cpu)) >> 8)};
    }
};
using AbsX = AbsIndexed<RegX>;
using AbsY = AbsIndexed<RegY>;

// The pointer of both indirect modes is read from page 0 directly, its high
// byte wrapping from $FF to $00.
struct IndX {
    static constexpr int length = 2;
    static constexpr Access access = Access::Bus;
    static constexpr int readCycles = 6, storeCycles = 6, modifyCycles = 8;
    template <class M>
    static Effective ea(const M& m) {
        const uint8_t p = uint8_t(operandByte(m) + m.cpu.X);
        return {uint16_t(m.memory[p] | m.memory[uint8_t(p + 1)] << 8), 0};
    }
};

struct IndY {
    static constexpr int length = 2;
    static constexpr Access access = Access::Bus;
    static constexpr int readCycles = 5, storeCycles = 6, modifyCycles = 8;
    template <class M>
    static Effective ea(const M& m) {
        const uint8_t p = operandByte(m);
        const unsigned low = m.memory[p];
        const unsigned base = low | m.memory[uint8_t(p + 1)] << 8;
        return {uint16_t(base + m.cpu.Y), uint8_t((low + m.cpu.Y) >> 8)};
    }
};

// Where the result of a read-modify-write at an absolute-style address goes:
// left to the caller, or through the store routing before the handler returns.
enum class Result { Deferred, AtOnce };

template <class Mode, class M>
inline uint8_t readAt(M& m, uint16_t address) {
    if constexpr (Mode::access == Access::Direct) {
        return m.memory[address];
    } else {
        return M::read(m, address);
    }
}

template <class Mode, Result R, class M>
inline void writeResult(M& m, uint16_t address, uint8_t value) {
    if constexpr (Mode::access == Access::Direct) {
        m.memory[address] = value;
    } else if constexpr (R == Result::AtOnce) {
        M::store(m, address, value);
    } else {
        leavePendingStore(m, address, value);
    }
}

// The operand of a reading instruction, with the count that includes the
// page-crossing cycle.
template <class Mode, class M>
inline uint8_t readOperand(M& m, int& cycles) {
    if constexpr (Mode::access == Access::Immediate) {
        cycles = Mode::readCycles;
        return operandByte(m);
    } else {
        const Effective e = Mode::ea(m);
        cycles = Mode::readCycles + e.crossed;
        return readAt<Mode>(m, e.address);
    }
}

// The generic handlers every family instantiates.

// A reading instruction: Op::apply(cpu, operand).
template <class M, class Mode, class Op>
int op_Read(M& m) {
    int cycles;
    const uint8_t v = readOperand<Mode>(m, cycles);
    m.cpu.PC = uint16_t(m.cpu.PC + Mode::length);
    Op::apply(m.cpu, v);
    return cycles;
}

// A read-modify-write on memory: one read, Op::modify, one write.
template <class M, class Mode, class Op, Result R = Result::Deferred>
int op_Modify(M& m) {
    const Effective e = Mode::ea(m);
    m.cpu.PC = uint16_t(m.cpu.PC + Mode::length);
    const uint8_t result = Op::modify(m.cpu, readAt<Mode>(m, e.address));
    writeResult<Mode, R>(m, e.address, result);
    return Mode::modifyCycles;
}

template <class M, class Mode, class Source>
int op_Store(M& m) {
    writeResult<Mode, Result::Deferred>(m, Mode::ea(m).address, Source::get(m.cpu));
    m.cpu.PC = uint16_t(m.cpu.PC + Mode::length);
    return Mode::storeCycles;
}
