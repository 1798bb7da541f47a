// Addressing modes and access kinds. Each mode names its length, how its
// operand is reached (immediate, straight from memory, or through the I/O read
// rules and the deferred store) and its counts for the three instruction
// kinds; the handlers in the family headers are templates over these.
#pragma once

#include "cpu/bus.h"

// Register names as template arguments.
template <uint8_t CpuState::*Field>
struct Reg {
    static uint8_t& ref() { return cpuState.*Field; }
    static uint8_t get() { return cpuState.*Field; }
};
using RegA = Reg<&CpuState::A>;
using RegX = Reg<&CpuState::X>;
using RegY = Reg<&CpuState::Y>;
using RegS = Reg<&CpuState::S>;
// A AND X, the value the undocumented stores write.
struct RegAX {
    static uint8_t get() { return uint8_t(cpuState.A & cpuState.X); }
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
    static Effective ea() { return {operandByte(), 0}; }
};

// Zero-page indexing wraps within page 0.
template <class R>
struct ZpIndexed {
    static constexpr int length = 2;
    static constexpr Access access = Access::Direct;
    static constexpr int readCycles = 4, storeCycles = 4, modifyCycles = 6;
    static Effective ea() { return {uint8_t(operandByte() + R::get()), 0}; }
};
using ZpX = ZpIndexed<RegX>;
using ZpY = ZpIndexed<RegY>;

struct Abs {
    static constexpr int length = 3;
    static constexpr Access access = Access::Bus;
    static constexpr int readCycles = 4, storeCycles = 4, modifyCycles = 6;
    static Effective ea() { return {operandWord(), 0}; }
};

template <class R>
struct AbsIndexed {
    static constexpr int length = 3;
    static constexpr Access access = Access::Bus;
    static constexpr int readCycles = 4, storeCycles = 5, modifyCycles = 7;
    static Effective ea() {
        return {uint16_t(operandWord() + R::get()), uint8_t((fetchWord[1] + R::get()) >> 8)};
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
    static Effective ea() {
        const uint8_t p = uint8_t(operandByte() + cpuState.X);
        return {uint16_t(machineMemory[p] | machineMemory[uint8_t(p + 1)] << 8), 0};
    }
};

struct IndY {
    static constexpr int length = 2;
    static constexpr Access access = Access::Bus;
    static constexpr int readCycles = 5, storeCycles = 6, modifyCycles = 8;
    static Effective ea() {
        const uint8_t p = operandByte();
        const unsigned low = machineMemory[p];
        const unsigned base = low | machineMemory[uint8_t(p + 1)] << 8;
        return {uint16_t(base + cpuState.Y), uint8_t((low + cpuState.Y) >> 8)};
    }
};

// Where the result of a read-modify-write at an absolute-style address goes:
// left to the caller, or through the store routing before the handler returns.
enum class Result { Deferred, AtOnce };

template <class M>
inline uint8_t readAt(uint16_t address) {
    if constexpr (M::access == Access::Direct) {
        return machineMemory[address];
    } else {
        return busRead(address);
    }
}

template <class M, Result R>
inline void writeResult(uint16_t address, uint8_t value) {
    if constexpr (M::access == Access::Direct) {
        machineMemory[address] = value;
    } else if constexpr (R == Result::AtOnce) {
        cpu_Store(address, value);
    } else {
        leavePendingStore(address, value);
    }
}

// The operand of a reading instruction, with the count that includes the
// page-crossing cycle.
template <class M>
inline uint8_t readOperand(int& cycles) {
    if constexpr (M::access == Access::Immediate) {
        cycles = M::readCycles;
        return operandByte();
    } else {
        const Effective e = M::ea();
        cycles = M::readCycles + e.crossed;
        return readAt<M>(e.address);
    }
}

template <class M>
inline void storeOperand(uint8_t value) {
    writeResult<M, Result::Deferred>(M::ea().address, value);
}

// The generic handlers every family instantiates.

// A reading instruction: Op::apply(operand).
template <class M, class Op>
int op_Read() {
    int cycles;
    const uint8_t v = readOperand<M>(cycles);
    cpuState.PC = uint16_t(cpuState.PC + M::length);
    Op::apply(v);
    return cycles;
}

// A read-modify-write on memory: one read, Op::modify, one write.
template <class M, class Op, Result R = Result::Deferred>
int op_Modify() {
    const Effective e = M::ea();
    cpuState.PC = uint16_t(cpuState.PC + M::length);
    const uint8_t result = Op::modify(readAt<M>(e.address));
    writeResult<M, R>(e.address, result);
    return M::modifyCycles;
}

template <class M, class Source>
int op_Store() {
    storeOperand<M>(Source::get());
    cpuState.PC = uint16_t(cpuState.PC + M::length);
    return M::storeCycles;
}
