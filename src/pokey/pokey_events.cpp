// The event-driven cycle engine behind pokey_Run. Instead of stepping every
// machine cycle it jumps from one event to the next: a channel reload (known in
// advance from the counter and the channel's clock) or a due output sample
// (known from sampleAccumulator). Between events nothing visible happens, so
// the counters, basePhase and the accumulator are brought up to date only at
// the end of each stretch, to exactly the values the per-cycle engine leaves.
#include "pokey/pokey_output.h"

namespace {

// An event time that lies beyond every stretch. Times are cycles counted from
// the start of the stretch. A counter, reload or first base tick further away
// than kFar ticks cannot fire within a stretch and is taken as kNever; below
// it, every time and period stays far from the 32-bit limit.
constexpr uint32_t kNever = 0x40000000u;
constexpr uint32_t kFar = 0x100000u;
static_assert(kFar > kPokeyChunkCycles && kFar * 112ull + kNever < 0x80000000u);

// Base-clock ticks in the first k cycles of a stretch, the first falling at
// cycle firstTick. The divider is 28 or 112; both divisions become multiplies.
inline uint32_t baseTicksUpTo(uint32_t k, uint32_t firstTick, uint32_t divider) {
    if (k < firstTick) return 0;
    const uint32_t d = k - firstTick;
    return (divider == 28 ? d / 28 : divider == 112 ? d / 112 : d / divider) + 1;
}

struct Stretch {
    PokeyChip* chip;
    uint32_t start;      // cycle at the start of the stretch
    uint32_t due[4];     // cycle (from the start) of the channel's next reload, or kNever
    uint32_t period[4];  // machine cycles between reloads, or kNever
    uint32_t index[4];   // the next reload as a count of the channel's own ticks, modulo 2^32
    uint32_t reload[4];
};

template <int C> inline void reloadChannel(Stretch& s) {
    PokeyChip& chip = *s.chip;
    const uint32_t at = s.due[C];
    s.due[C] = at + s.period[C];
    s.index[C] += s.reload[C];
    chip.cycle = s.start + at;  // the rules read the patterns at this cycle
    if constexpr (C == 0) chip.timerFlag = 1;
    chip.ruleRoutine[C](chip);
    if constexpr (C == 2) chip.highPassLatch.ch[0] = chip.output.ch[0];
    if constexpr (C == 3) chip.highPassLatch.ch[1] = chip.output.ch[1];
}

// Reloads of a lower channel L and the channel H that clocks its high-pass
// latch, up to and including cycle `until`, in time order. In every clock
// arrangement L ticks before H within a machine cycle, so L goes first on a
// tie. The pairs (1, 3) and (2, 4) share no state and run independently.
template <int L, int H> inline void advancePair(Stretch& s, uint32_t until) {
    for (;;) {
        if (s.due[L] <= s.due[H]) {
            if (s.due[L] > until) return;
            reloadChannel<L>(s);
        } else {
            if (s.due[H] > until) return;
            reloadChannel<H>(s);
        }
    }
}

inline uint32_t earliest(const Stretch& s) {
    const uint32_t a = s.due[0] < s.due[1] ? s.due[0] : s.due[1];
    const uint32_t b = s.due[2] < s.due[3] ? s.due[2] : s.due[3];
    return a < b ? a : b;
}

// Channel C's next reload and period in machine cycles. A counter or reload of
// 0 counts 2^32 ticks before it fires.
template <int C, unsigned kFast> inline void setUpChannel(Stretch& s, uint32_t firstTick, uint32_t divider) {
    const uint32_t counter = s.chip->counter[C];
    const uint32_t reload = static_cast<uint32_t>(s.chip->reload[C]);
    const bool near = counter - 1u < kFar;
    const bool shortPeriod = reload - 1u < kFar;
    s.index[C] = counter;
    s.reload[C] = reload;
    if constexpr ((kFast >> C) & 1) {
        s.due[C] = near ? counter : kNever;
        s.period[C] = shortPeriod ? reload : kNever;
    } else {
        s.due[C] = near ? firstTick + (counter - 1u) * divider : kNever;
        s.period[C] = shortPeriod ? reload * divider : kNever;
    }
}

// One stretch of at most kPokeyChunkCycles; kFast has bit c set when channel
// c + 1 counts the machine clock.
template <unsigned kFast> VELMO_EXACT_DOUBLES void runStretch(PokeyChip& chip, uint32_t n) {
    Stretch s;
    s.chip = &chip;
    s.start = chip.cycle;
    const uint32_t divider = chip.baseDivider;
    constexpr bool anyBase = kFast != 15;

    // First base tick: the first cycle k >= 1 with (start + k - nextTick) not
    // negative as a signed 32-bit distance. A nextTick already in the past
    // (after a divider change) ticks at once.
    const uint32_t nextTick = s.start + divider - chip.basePhase;
    uint32_t firstTick = kNever;
    if constexpr (anyBase) {
        const uint32_t ahead = nextTick - s.start;
        firstTick = static_cast<uint32_t>(1u - ahead) < 0x80000000u ? 1 : ahead < kFar ? ahead : kNever;
    }

    setUpChannel<0, kFast>(s, firstTick, divider);
    setUpChannel<1, kFast>(s, firstTick, divider);
    setUpChannel<2, kFast>(s, firstTick, divider);
    setUpChannel<3, kFast>(s, firstTick, divider);

    // Samples: the accumulator after the last emitted sample (at cycle
    // lastSample) runs down by one machine cycle per cycle, and the next sample
    // falls in the cycle in which it turns negative. From a non-negative
    // accumulator a, that is (a >> 16) + 1 cycles on, leaving
    // a - ((a >> 16) + 1) x 65536 + 2635478 = (a & 0xFFFF) + 2569942.
    int32_t acc = chip.sampleAccumulator;
    uint32_t lastSample = 0;
    uint32_t nextSample;
    if (acc >= 0) {
        nextSample = static_cast<uint32_t>(acc >> 16) + 1;
    } else {
        // Not left by any run; taken like the per-cycle engine takes it.
        nextSample = 1;
    }
    double filterLevel = chip.filterLevel;
    uint32_t writeIndex = sampleRing.writeIndex;
    const uint32_t step = sampleRing.step;
    int16_t* const ring = sampleRing.samples;

    // Between reloads the mixed level stays the same; only the filter moves.
    int32_t level = pokey_MixLevel(chip);
    uint32_t nextEvent = earliest(s);
    while (nextSample <= n) {
        if (nextEvent <= nextSample) {
            advancePair<0, 2>(s, nextSample);
            advancePair<1, 3>(s, nextSample);
            level = pokey_MixLevel(chip);
            nextEvent = earliest(s);
        }
        ring[writeIndex & kSampleRingMask] = pokey_FilterSample(filterLevel, level);
        writeIndex = (writeIndex + step) & kSampleRingMask;
        if (acc >= 0) {
            acc = (acc & 0xFFFF) + (kPokeyOutputSample - kPokeyMachineCycle);
        } else {
            acc = static_cast<int32_t>(int64_t{acc} - kPokeyMachineCycle * int64_t{nextSample - lastSample} +
                                       kPokeyOutputSample);
        }
        lastSample = nextSample;
        nextSample += acc >= 0 ? static_cast<uint32_t>(acc >> 16) + 1 : 1;
    }
    if (nextEvent <= n) {
        advancePair<0, 2>(s, n);
        advancePair<1, 3>(s, n);
    }
    chip.sampleAccumulator =
        static_cast<int32_t>(int64_t{acc} - int64_t{kPokeyMachineCycle} * (n - lastSample));
    chip.filterLevel = filterLevel;
    sampleRing.writeIndex = writeIndex;

    chip.cycle = s.start + n;
    const uint32_t ticks = anyBase ? baseTicksUpTo(n, firstTick, divider) : 0;
    chip.counter[0] = s.index[0] - ((kFast & 1) ? n : ticks);
    chip.counter[1] = s.index[1] - ((kFast & 2) ? n : ticks);
    chip.counter[2] = s.index[2] - ((kFast & 4) ? n : ticks);
    chip.counter[3] = s.index[3] - ((kFast & 8) ? n : ticks);
    if constexpr (anyBase) {
        const uint32_t lastNextTick = ticks ? s.start + firstTick + ticks * divider : nextTick;
        chip.basePhase = divider - (lastNextTick - chip.cycle);
    }
}

using StretchLoop = void (*)(PokeyChip&, uint32_t);

// Indexed by AUDCTL bits 6..3; the template argument names the channels that
// count the machine clock, bit c for channel c + 1.
constexpr StretchLoop kArrangements[16] = {
    runStretch<0>, runStretch<0>,  runStretch<0>, runStretch<0>,  runStretch<4>, runStretch<12>,
    runStretch<4>, runStretch<12>, runStretch<1>, runStretch<1>,  runStretch<3>, runStretch<3>,
    runStretch<5>, runStretch<13>, runStretch<7>, runStretch<15>,
};

}  // namespace

void pokey_RunEvents(PokeyChip& chip, uint32_t cycles) {
    const StretchLoop run = kArrangements[(chip.audctl >> 3) & 15];
    // The same stretches as the per-cycle engine, so that the pattern
    // positions are moved back at the same moments.
    do {
        const uint32_t n = cycles < kPokeyChunkCycles ? cycles : kPokeyChunkCycles;
        pokey_KeepPositionsInTables(chip, n);
        run(chip, n);
        cycles -= n;
    } while (cycles != 0);
}
