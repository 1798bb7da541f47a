// SPDX-License-Identifier: MIT
// Observing a song: the C interface's side of the machine's observer, and
// the arithmetic that turns a channel's registers into a pitch and a pitch
// into a note.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "api/player_output.h"
#include "machine/observer.h"
#include "velmo/velmo.h"

namespace {

constexpr int64_t kCyclesPerLine = 114;
constexpr int64_t kProcessorCyclesPerLine = 105;
constexpr int64_t kMachineHz = 1773447;  // the PAL clock the engine runs at
constexpr char kNames[12][3] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

Observer* observerOf(const velmo_player* player) {
    // The const_cast lets the const velmo_observe_lost share this lookup with the entries that
    // change the queues.
    Machine* m = api_OutputView(const_cast<velmo_player*>(player)).machine;
    return m ? m->observer.get() : nullptr;
}

velmo_period publicPeriod(const ObservedPeriod& o) {
    velmo_period p{};
    p.index = o.index;
    p.start_cycle = o.startLine * kCyclesPerLine;
    p.end_frame = (o.startLine + o.lines) * kCyclesPerLine * kEngineRate / kMachineHz;
    p.cycles = uint32_t(o.lines * kCyclesPerLine);
    p.processor_cycles = uint32_t(o.lines * kProcessorCyclesPerLine);
    p.player_cycles = o.playerCycles;
    p.main_cycles = o.mainCycles;
    p.chips = o.chips;
    // The two-dimensional array is copied as one run. sizeof counts bytes, so this holds only
    // while a register is one byte wide.
    std::copy(&o.regs[0][0], &o.regs[0][0] + sizeof o.regs, &p.regs[0][0]);
    return p;
}

velmo_write publicWrite(const ObservedWrite& o) {
    return velmo_write{o.index, o.cycle, o.address, o.chip, uint8_t(o.address & 15), o.value};
}

// Up to max of the oldest records of queue q, each made public by convert.
template <class T, class P, class Convert>
size_t takeRecords(RecordQueue<T>& q, P* out, size_t max, Convert convert) {
    // Records pass one at a time through a local, as the queue's type differs from the public one.
    // A count below max means that a take gave nothing more.
    size_t n = 0;
    T record;
    while (n < max && q.take(&record, 1) == 1) out[n++] = convert(record);
    return n;
}

}  // namespace

velmo_status velmo_observe_start(velmo_player* player, const velmo_observe_options* options) {
    Machine* m = api_OutputView(player).machine;
    if (!m) return VELMO_ERROR_ARGUMENT;
    // Null options act as zeroed ones: both kinds of record, at their default capacities.
    const velmo_observe_options o = options ? *options : velmo_observe_options{};
    constexpr uint32_t kAll = VELMO_OBSERVE_PERIODS | VELMO_OBSERVE_WRITES;
    if ((o.what & ~kAll) != 0 || o.period_capacity > VELMO_OBSERVE_MAX_CAPACITY ||
        o.write_capacity > VELMO_OBSERVE_MAX_CAPACITY)
        return VELMO_ERROR_ARGUMENT;
    const uint32_t what = o.what == 0 ? kAll : o.what;
    // A kind that was not asked for gets capacity 0 even if the options give it one; an asked kind
    // with 0 gets its default.
    const auto capacity = [&](uint32_t bit, uint32_t asked, uint32_t fallback) {
        return (what & bit) == 0 ? 0u : asked != 0 ? asked : fallback;
    };
    // The options are checked by now, so a bad argument leaves a running observation as it was.
    // From here the old observer and its unread records are gone, and if making the new one fails
    // the machine has none.
    m->observer.reset();
    m->observer = observer_Make(capacity(VELMO_OBSERVE_PERIODS, o.period_capacity, VELMO_OBSERVE_DEFAULT_PERIODS),
                                capacity(VELMO_OBSERVE_WRITES, o.write_capacity, VELMO_OBSERVE_DEFAULT_WRITES));
    return m->observer ? VELMO_OK : VELMO_ERROR_MEMORY;
}

void velmo_observe_stop(velmo_player* player) {
    if (Machine* m = api_OutputView(player).machine) m->observer.reset();
}

size_t velmo_observe_periods(velmo_player* player, velmo_period* records, size_t max) {
    Observer* o = observerOf(player);
    // No observer gives 0, just as an empty queue does; velmo_observe_lost tells the two apart by
    // its status.
    if (!o || !records) return 0;
    return takeRecords(o->periods, records, max, publicPeriod);
}

size_t velmo_observe_writes(velmo_player* player, velmo_write* records, size_t max) {
    Observer* o = observerOf(player);
    if (!o || !records) return 0;
    return takeRecords(o->writes, records, max, publicWrite);
}

velmo_status velmo_observe_lost(const velmo_player* player, int64_t* periods, int64_t* writes) {
    const Observer* o = observerOf(player);
    if (!o) return VELMO_ERROR_ARGUMENT;
    // Either count may be left out with a null pointer; reading them does not reset them.
    if (periods) *periods = o->periods.lost;
    if (writes) *writes = o->writes.lost;
    return VELMO_OK;
}

velmo_status velmo_channel_state(const uint8_t* regs, int channel, velmo_machine_clock clock,
                                 velmo_channel* result) {
    if (!regs || !result || channel < 0 || channel > 3 || (clock != VELMO_CLOCK_PAL && clock != VELMO_CLOCK_NTSC))
        return VELMO_ERROR_ARGUMENT;
    // The periods and the silencing of too-short tones come from the chip
    // itself, from a chip that holds just these registers.
    PokeyChip chip{};
    for (int k = 0; k < 4; ++k) {
        // The frequency and control registers alternate, hence the stride of 2.
        chip.audf[k] = regs[VELMO_REG_AUDF1 + 2 * k];
        chip.audc[k] = regs[VELMO_REG_AUDC1 + 2 * k];
    }
    chip.audctl = regs[VELMO_REG_AUDCTL];
    // Must follow the copying of all nine registers: it works out the reload and audible values
    // read below.
    pokey_RecomputePeriods(chip);

    const uint8_t audctl = chip.audctl;
    const uint8_t audc = chip.audc[channel];
    const bool low = channel % 2 == 0;
    const bool fast = audctl & (channel < 2 ? 0x40 : 0x20);
    const bool joined = audctl & (channel < 2 ? 0x10 : 0x08);
    // The upper channel of a pair runs at the machine clock only when joined to a fast lower one;
    // its own fast bit does not exist.
    const bool machineClocked = low ? fast : fast && joined;
    const double machineHz = clock == VELMO_CLOCK_PAL ? VELMO_PAL_CLOCK_HZ : VELMO_NTSC_CLOCK_HZ;
    const bool audible = chip.audible.ch[channel] != 0;

    velmo_channel c{};
    // A 1773447 Hz machine gives about 63337 Hz by 28, or 15834 Hz by 112.
    c.clock_hz = machineClocked ? machineHz : machineHz / ((audctl & 0x01) ? 112 : 28);
    c.period = uint32_t(chip.reload[channel]);
    // A full wave takes two periods: 72 ticks at 63337 Hz give about 439.8 Hz.
    c.hz = c.clock_hz / (2.0 * c.period);
    c.volume = audc & 15;
    c.distortion = audc >> 5;
    c.machine_clocked = machineClocked;
    c.joined = joined;
    c.high_pass = (channel == 0 && (audctl & 0x04)) || (channel == 1 && (audctl & 0x02));
    // Tested first, so volume-only wins over joined: the low half of a pair with 0x1F reports
    // volume only, at volume 15.
    if (audc & 0x10) {
        c.kind = VELMO_CHANNEL_VOLUME_ONLY;
    } else if (joined && low) {
        c.kind = VELMO_CHANNEL_JOINED_LOW;
        if (machineClocked) c.hz = 0;
    } else {
        c.kind = audible ? VELMO_CHANNEL_TONE : VELMO_CHANNEL_TOO_HIGH;
    }
    *result = c;
    return VELMO_OK;
}

velmo_status velmo_note_of(double hz, velmo_note* result) {
    // Written as a negated range so that a NaN is refused too.
    if (!result || !(hz >= 1.0 && hz <= 1e6)) return VELMO_ERROR_ARGUMENT;
    const double semitones = 69.0 + 12.0 * std::log2(hz / 440.0);
    const int midi = int(std::floor(semitones + 0.5));
    // The remainder of a negative number is negative in C++, so 12 is added: midi -34 gives -10,
    // then step 2, a D.
    const int step = ((midi % 12) + 12) % 12;
    velmo_note n{};
    n.midi = midi;
    // Taking the step off first makes the division exact, also below zero: midi -34 gives -36 / 12
    // - 1 = -4.
    n.octave = (midi - step) / 12 - 1;
    // The distance from the nearest note, from -50 to 50: 450 Hz is midi 69 and about 38.9 cents.
    n.cents = (semitones - midi) * 100.0;
    // The octave lies within -4 to 15 for the frequencies taken.
    std::snprintf(n.name, sizeof n.name, "%s%d", kNames[step], int(static_cast<signed char>(n.octave)));
    *result = n;
    return VELMO_OK;
}
