// SPDX-License-Identifier: MIT
// The observer's records and their queues.
#include "machine/observer.h"

#include <new>

void ObserverDeleter::operator()(Observer* o) const { delete o; }

namespace {

constexpr int64_t kCyclesPerLine = 114;

template <class T>
bool reserve(RecordQueue<T>& q, uint32_t capacity) {
    q.capacity = capacity;
    // A kind that is not kept succeeds without storage, so add() must never run on it; both
    // recorders test the capacity first.
    if (capacity == 0) return true;
    q.items.reset(new (std::nothrow) T[capacity]);
    return q.items != nullptr;
}

}  // namespace

std::unique_ptr<Observer, ObserverDeleter> observer_Make(uint32_t periods, uint32_t writes) {
    std::unique_ptr<Observer, ObserverDeleter> o(new (std::nothrow) Observer());
    // An early return frees the observer, and any queue already reserved, through the deleter.
    if (!o || !reserve(o->periods, periods) || !reserve(o->writes, writes)) return nullptr;
    return o;
}

void observer_PeriodEnded(const Machine& m, Observer& o, int32_t firstLine) {
    if (o.periods.capacity != 0) {
        ObservedPeriod& p = o.periods.add();
        p.startLine = firstLine;
        p.lines = uint32_t(m.tune.scanlineCount - firstLine);
        p.playerCycles = o.playerCycles;
        p.mainCycles = o.mainCycles;
        p.chips = m.tune.header.stereo ? 2 : 1;
        for (int c = 0; c < p.chips; ++c) {
            const PokeyChip& chip = m.chips[c];
            for (int k = 0; k < 4; ++k) {
                // Voice k fills bytes 2k and 2k + 1, so k = 3 ends at byte 7 and AUDCTL takes byte
                // 8. A mono tune's second row stays zero from add().
                p.regs[c][2 * k] = uint8_t(chip.audf[k]);
                p.regs[c][2 * k + 1] = chip.audc[k];
            }
            p.regs[c][8] = chip.audctl;
        }
    }
    // Reset even when periods are not kept, so the next period counts from zero.
    o.playerCycles = 0;
    o.mainCycles = 0;
    o.position = 0;
}

void observer_Stored(const Machine& m, Observer& o, uint16_t address, uint8_t value, int chip) {
    if (o.writes.capacity == 0) return;
    ObservedWrite& w = o.writes.add();
    // Widened before multiplying, as a 32-bit product would overflow after about 18.8 million
    // scanlines. Scanline count 10 at position 20 gives cycle 1160.
    w.cycle = int64_t(m.tune.scanlineCount) * kCyclesPerLine + o.position;
    w.address = address;
    w.chip = uint8_t(chip);
    w.value = value;
}
