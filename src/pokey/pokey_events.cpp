// The event-driven cycle engine behind pokey_Run. Instead of stepping every
// machine cycle it jumps from one event to the next: a channel reload (known in
// advance from the counter and the channel's clock) or a due output sample
// (known from sampleAccumulator). Between events nothing visible happens, so
// the counters, basePhase and the accumulator are brought up to date only at
// the end of each stretch, to exactly the values the per-cycle engine leaves.
#include "pokey/pokey_output.h"

namespace {

// An event time that lies beyond every stretch. Times are cycles counted from
// the start of the stretch; kNever plus any period still fits in 32 bits.
constexpr uint32_t kNever = 0x40000000u;
static_assert(kNever > kPokeyChunkCycles && 2ull * kNever + kPokeyChunkCycles < (1ull << 32));

// Machine-clock channels by AUDCTL bits 6..3, bit c for channel c + 1.
constexpr uint8_t kFastChannels[16] = {0, 0, 0, 0, 4, 12, 4, 12, 1, 1, 3, 3, 5, 13, 7, 15};

inline uint32_t clampTime(uint64_t t) { return t < kNever ? static_cast<uint32_t>(t) : kNever; }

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

void runStretch(PokeyChip& chip, uint32_t n, uint8_t fastMask) {
    Stretch s;
    s.chip = &chip;
    s.start = chip.cycle;
    const uint32_t divider = chip.baseDivider;
    const bool anyBase = fastMask != 15;

    // First base tick: the first cycle k >= 1 with (start + k - nextTick) not
    // negative as a signed 32-bit distance. A nextTick already in the past
    // (after a divider change) ticks at once.
    const uint32_t nextTick = s.start + divider - chip.basePhase;
    uint64_t firstTick = kNever;
    if (anyBase) {
        const uint32_t ahead = nextTick - s.start;
        firstTick = static_cast<uint32_t>(1u - ahead) < 0x80000000u ? 1 : ahead;
    }

    for (int c = 0; c < 4; ++c) {
        const uint32_t counter = chip.counter[c];
        const uint32_t reload = static_cast<uint32_t>(chip.reload[c]);
        // A counter or reload of 0 counts 2^32 ticks before it reaches 0 again.
        const uint64_t counterTicks = counter ? counter : 1ull << 32;
        const uint64_t reloadTicks = reload ? reload : 1ull << 32;
        s.index[c] = counter;
        s.reload[c] = reload;
        if ((fastMask >> c) & 1) {
            s.due[c] = clampTime(counterTicks);
            s.period[c] = clampTime(reloadTicks);
        } else {
            s.due[c] = clampTime(firstTick + (counterTicks - 1) * divider);
            s.period[c] = clampTime(reloadTicks * divider);
        }
    }

    // Samples: the accumulator after the last emitted sample (at cycle
    // lastSample) runs down by one machine cycle per cycle; the next sample is
    // due in the cycle in which it turns negative.
    int64_t acc = chip.sampleAccumulator;
    uint32_t lastSample = 0;
    uint32_t nextSample = 0;
    nextSample += acc >= 0 ? static_cast<uint32_t>(acc / kPokeyMachineCycle) + 1 : 1;
    for (;;) {
        const uint32_t until = nextSample < n ? nextSample : n;
        advancePair<0, 2>(s, until);
        advancePair<1, 3>(s, until);
        if (nextSample > n) break;
        pokey_EmitSample(chip);
        acc += kPokeyOutputSample - int64_t{kPokeyMachineCycle} * (nextSample - lastSample);
        lastSample = nextSample;
        nextSample += acc >= 0 ? static_cast<uint32_t>(acc / kPokeyMachineCycle) + 1 : 1;
    }
    chip.sampleAccumulator = static_cast<int32_t>(acc - int64_t{kPokeyMachineCycle} * (n - lastSample));

    chip.cycle = s.start + n;
    const uint32_t ticks = anyBase ? baseTicksUpTo(n, static_cast<uint32_t>(firstTick), divider) : 0;
    for (int c = 0; c < 4; ++c) chip.counter[c] = s.index[c] - (((fastMask >> c) & 1) ? n : ticks);
    if (anyBase) {
        const uint32_t lastNextTick = ticks ? s.start + static_cast<uint32_t>(firstTick) + ticks * divider : nextTick;
        chip.basePhase = divider - (lastNextTick - chip.cycle);
    }
}

}  // namespace

void pokey_RunEvents(PokeyChip& chip, uint32_t cycles) {
    const uint8_t fastMask = kFastChannels[(chip.audctl >> 3) & 15];
    // The same stretches as the per-cycle engine, so that the pattern
    // positions are moved back at the same moments.
    do {
        const uint32_t n = cycles < kPokeyChunkCycles ? cycles : kPokeyChunkCycles;
        pokey_KeepPositionsInTables(chip, n);
        runStretch(chip, n, fastMask);
        cycles -= n;
    } while (cycles != 0);
}
