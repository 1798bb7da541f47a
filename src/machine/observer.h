/* SPDX-License-Identifier: MIT */
// Observation of a machine: what its tune does with the chips, recorded as it
// plays, for whoever watches (the C interface's observation entries). A
// machine without an observer (the usual case) pays one null test at the end
// of each player period and at each chip store.
//
// While observed, the frame driver runs the processor one instruction at a
// time, telling the observer the position of each instruction in its
// scanline and its cycle count; the store routing tells it each chip store.
// Each record goes into a bounded queue that drops its oldest record when
// full.
#pragma once

#include <cstdint>
#include <memory>

#include "machine/machine.h"

// After each player period.
struct ObservedPeriod {
    int64_t index;
    int64_t startLine;  // scanlines since the tune's load at the period's start
    uint32_t lines;
    uint32_t playerCycles;
    uint32_t mainCycles;
    uint8_t chips;
    uint8_t regs[2][9];  // AUDF1, AUDC1, ..., AUDC4, AUDCTL of each chip
};

// One store to $D2xx.
struct ObservedWrite {
    int64_t index;
    int64_t cycle;  // machine cycles since the tune's load
    uint16_t address;
    uint8_t chip;
    uint8_t value;
};

// Records of one kind, at most `capacity` unread; the oldest is dropped for
// a new one when full.
template <class T>
struct RecordQueue {
    std::unique_ptr<T[]> items;
    uint32_t capacity = 0;  // 0: this kind is not kept
    uint32_t first = 0;     // the oldest unread
    uint32_t count = 0;
    int64_t made = 0;
    int64_t lost = 0;

    T& add() {
        if (count == capacity) {
            first = first + 1 == capacity ? 0 : first + 1;
            --count;
            ++lost;
        }
        const uint32_t at = first + count < capacity ? first + count : first + count - capacity;
        ++count;
        items[at] = T{};
        items[at].index = made++;
        return items[at];
    }
    // Up to max of the oldest into out; how many.
    uint32_t take(T* out, uint32_t max) {
        uint32_t n = 0;
        while (n < max && count > 0) {
            out[n++] = items[first];
            first = first + 1 == capacity ? 0 : first + 1;
            --count;
        }
        return n;
    }
};

struct Observer {
    // The position in the scanline (0..104) of the instruction the processor
    // is executing, 0 between periods.
    int position = 0;
    uint32_t playerCycles = 0;
    uint32_t mainCycles = 0;
    RecordQueue<ObservedPeriod> periods;
    RecordQueue<ObservedWrite> writes;
};

// A new observer keeping up to the given numbers of unread records (0: none
// of that kind); null when the memory cannot be had.
std::unique_ptr<Observer, ObserverDeleter> observer_Make(uint32_t periods, uint32_t writes);

// The processor executed an instruction with result `result` (a cycle count
// or a halt): its cycles go to the player routine or the main program.
inline void observer_Executed(const Machine& m, Observer& o, int result) {
    if (!cpu_IsCycleCount(result)) return;
    const PlayerType type = m.tune.header.playerType;
    const bool mainProgram = type == kTypeS || (type == kTypeD && !m.frame.mainProgram.toResume);
    (mainProgram ? o.mainCycles : o.playerCycles) += uint32_t(result);
}

// A player period that began at scanline count firstLine has ended.
void observer_PeriodEnded(const Machine& m, Observer& o, int32_t firstLine);

// The processor stored value at address ($D2xx), reaching chip `chip`.
void observer_Stored(const Machine& m, Observer& o, uint16_t address, uint8_t value, int chip);
