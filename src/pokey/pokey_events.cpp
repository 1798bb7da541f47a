// SPDX-License-Identifier: MIT
// The event-driven cycle engine behind pokey_Run. Instead of stepping every
// machine cycle it jumps from one event to the next: a channel reload (known in
// advance from the counter and the channel's clock) or a due output sample
// (known from sampleAccumulator). Between events nothing visible happens, so
// the counters, basePhase and the accumulator are brought up to date only at
// the end of each stretch, to exactly the values the per-cycle engine leaves.
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// How the reloads of a channel pair (L, H) are followed in a stretch. A
// channel is unheard when its output cannot reach the mix: it is silenced
// through `audible`, has volume 0, sounds volume-only, or is muted by the
// voice mask (when no per-voice output is written). The reloads of an
// unheard channel are not followed one by one; its output is brought up to
// date only when something reads it: a latch copy, or the end of the stretch.
enum PairMode : uint8_t {
    kFollowBoth,    // both heard (or H's latch copy is heard)
    kStepBoth,      // the same, one of them reloading many times per sample
    kLowerUnheard,  // H followed; L and its latch copy brought up to date at the end
    kUpperUnheard,  // H's latch copy unheard too; caught up at L's reloads
    kBothUnheard,   // everything at the end of the stretch
};

struct Stretch {
    PokeyChip* chip;
    uint32_t start;      // cycle at the start of the stretch
    uint32_t due[4];     // cycle (from the start) of the channel's next reload, or kNever
    uint32_t period[4];  // machine cycles between reloads, or kNever
    uint32_t index[4];   // the next reload as a count of the channel's own ticks, modulo 2^32
    uint32_t reload[4];
    uint32_t hidden[4];    // kNever for an unheard channel, so that due | hidden is its event time
    uint64_t inverse[4];   // 2^32 / period + 1 once catchUp needed it, else 0
    PairMode mode[2];      // pairs (1, 3) and (2, 4)
    uint32_t latchDue[2];  // kUpperUnheard: next reload of H not yet copied into the latch
};

template <int C> inline void reloadChannel(Stretch& s) {
    PokeyChip& chip = *s.chip;
    const uint32_t at = s.due[C];
    s.due[C] = at + s.period[C];
    s.index[C] += s.reload[C];
    chip.cycle = s.start + at;  // the rules read the patterns at this cycle
    if constexpr (C == 0) chip.timerFlag = 1;
    chip.ruleRoutine[C](chip);
    if constexpr (C == 2) pokey_SetLane(chip.highPassLatch, 0, chip.output.ch[0]);
    if constexpr (C == 3) pokey_SetLane(chip.highPassLatch, 1, chip.output.ch[1]);
}

// Applies all reloads of an unheard channel up to and including cycle
// `until`, without the latch copy (its caller does that where it is due). A
// pure tone only counts its toggles; the noise rules depend on the last
// reload, or the last one at which the 5-bit pattern is high.
// How many reloads channel C makes from its next one up to and including
// cycle `until` (at least that one is due), and the cycle of the last.
template <int C> inline uint32_t reloadsUpTo(Stretch& s, uint32_t until, uint32_t& last) {
    const uint32_t period = s.period[C];
    const uint32_t span = until - s.due[C];
    last = s.due[C];
    if (span < period) return 1;
    // span / period as a multiply by a reciprocal taken once per stretch:
    // with m = 2^32 / period + 1, (span x m) >> 32 is the exact quotient
    // whenever span x (m x period - 2^32) < 2^32, which holds for every span
    // of a stretch (below 2^16) and period up to 2^16; a longer period fits
    // no second reload into a stretch.
    if (s.inverse[C] == 0) s.inverse[C] = (uint64_t{1} << 32) / period + 1;
    const uint32_t more = static_cast<uint32_t>((uint64_t{span} * s.inverse[C]) >> 32);
    last += more * period;
    return more + 1;
}

template <int C> [[gnu::always_inline]] inline void catchUp(Stretch& s, uint32_t until) {
    if (s.due[C] > until) return;
    PokeyChip& chip = *s.chip;
    const uint32_t period = s.period[C];
    uint32_t last;
    const uint32_t count = reloadsUpTo<C>(s, until, last);
    s.index[C] += count * s.reload[C];
    if constexpr (C == 0) chip.timerFlag = 1;
    const PolyTables& t = kPolyTables;
    switch (chip.outputRule[C]) {
        case 5:
        case 7:
            if (count & 1) pokey_FlipLane(chip.output, C, 15);
            break;
        case 4:
            // The rules' own noise lookups at the last reload.
            pokey_SetLane(chip.output, C, t.poly17[(s.start + last) & chip.poly17Mask]);
            break;
        case 6:
            pokey_SetLane(chip.output, C, t.poly4[chip.poly4Offset + s.start + last]);
            break;
        case 0:
        case 2: {
            // The output takes a noise value at the last reload at which the
            // 5-bit pattern is high. The 5-bit positions of the reloads repeat
            // after 31 of them, so 31 steps back settle it either way.
            const uint32_t steps = count < 31 ? count : 31;
            uint32_t at = last;
            for (uint32_t i = 0; i < steps; ++i, at -= period) {
                const uint32_t cycle = s.start + at;
                if (t.poly5[chip.poly5Offset + cycle]) {
                    pokey_SetLane(chip.output, C,
                                  chip.outputRule[C] == 0 ? t.poly17[cycle & chip.poly17Mask]
                                                          : t.poly4[chip.poly4Offset + cycle]);
                    break;
                }
            }
            break;
        }
        default: {
            // Rules 1 and 3 toggle at every reload at which the 5-bit pattern is high.
            uint8_t toggle = 0;
            for (uint32_t at = s.due[C]; at <= last; at += period) toggle ^= t.poly5[chip.poly5Offset + s.start + at];
            pokey_FlipLane(chip.output, C, toggle);
            break;
        }
    }
    s.due[C] = last + period;
}

// Reloads of a lower channel L and the channel H that clocks its high-pass
// latch, up to and including cycle `until`, in time order. In every clock
// arrangement L ticks before H within a machine cycle, so L goes first on a
// tie. The pairs (1, 3) and (2, 4) share no state and run independently.
template <int L, int H> [[gnu::always_inline]] inline void advancePair(Stretch& s, uint32_t until) {
    switch (s.mode[L]) {
        case kFollowBoth:
            for (;;) {
                if (s.due[L] <= s.due[H]) {
                    if (s.due[L] > until) return;
                    reloadChannel<L>(s);
                } else {
                    if (s.due[H] > until) return;
                    reloadChannel<H>(s);
                }
            }
        case kStepBoth:
            // Nothing but the mixer looks at the pair, and only at `until`:
            // so each channel's reloads up to it are applied in one step,
            // and the latch keeps L's output at H's last reload.
            if (s.due[H] <= until) {
                uint32_t lastH;
                reloadsUpTo<H>(s, until, lastH);
                catchUp<L>(s, lastH);
                catchUp<H>(s, until);
                pokey_SetLane(s.chip->highPassLatch, L, s.chip->output.ch[L]);
            }
            catchUp<L>(s, until);
            return;
        case kLowerUnheard:
            // H's latch copies of L reach nothing heard before the end of
            // the stretch, where finishPair makes the last one; so H's
            // reloads up to the sample are applied in one step, which leaves
            // its output as the reloads one by one would.
            catchUp<H>(s, until);
            return;
        case kUpperUnheard:
            while (s.due[L] <= until) {
                // H reloaded since L's last change: its latch holds L's output
                // from before this reload.
                uint32_t& next = s.latchDue[L];
                if (next < s.due[L]) {
                    pokey_SetLane(s.chip->highPassLatch, L, s.chip->output.ch[L]);
                    next += ((s.due[L] - next - 1) / s.period[H] + 1) * s.period[H];
                }
                reloadChannel<L>(s);
            }
            return;
        case kBothUnheard:
            return;
    }
}

// Brings the unheard channels of a pair and the latch up to the end of the
// stretch at cycle n, after advancePair has run to n.
template <int L, int H> inline void finishPair(Stretch& s, uint32_t n) {
    PokeyChip& chip = *s.chip;
    switch (s.mode[L]) {
        case kFollowBoth:
        case kStepBoth:
            return;
        case kLowerUnheard:
            // latchDue holds H's first reload of the stretch; when it fell
            // within it, the latch keeps L's output at H's last reload, the
            // one before the reload now due.
            if (s.latchDue[L] <= n) {
                catchUp<L>(s, s.due[H] - s.period[H]);
                pokey_SetLane(chip.highPassLatch, L, chip.output.ch[L]);
            }
            catchUp<L>(s, n);
            return;
        case kUpperUnheard:
            if (s.latchDue[L] <= n) pokey_SetLane(chip.highPassLatch, L, chip.output.ch[L]);
            catchUp<H>(s, n);
            return;
        case kBothUnheard:
            if (s.due[H] <= n) {
                uint32_t lastH = s.due[H];
                const uint32_t span = n - lastH;
                if ((span >> 3) < s.period[H]) {
                    while (n - lastH >= s.period[H]) lastH += s.period[H];
                } else {
                    lastH += span / s.period[H] * s.period[H];
                }
                catchUp<L>(s, lastH);
                pokey_SetLane(chip.highPassLatch, L, chip.output.ch[L]);
            }
            catchUp<L>(s, n);
            catchUp<H>(s, n);
            return;
    }
}

// A channel the mix hears; with per-voice output (kVoices) every channel that
// its own voice hears, muted or not.
template <bool kVoices> inline bool heard(const PokeyChip& chip, int c) {
    const uint8_t mask = kVoices ? 0xFF : chip.voiceMask.ch[c];
    return (chip.audible.ch[c] & ~chip.volumeOnly.ch[c] & chip.volume.ch[c] & mask) != 0;
}

// Samples come about every 40 cycles: a channel with a shorter period than
// this reloads several times in between.
constexpr uint32_t kStepPeriod = 40;

template <bool kVoices, int L, int H> inline void choosePairMode(Stretch& s) {
    const PokeyChip& chip = *s.chip;
    const bool lower = heard<kVoices>(chip, L);
    // A heard channel with its high-pass on needs every latch copy, so its
    // partner is followed even when the partner itself is muted.
    const bool latch = lower && chip.highPass.ch[L] != 0;
    const bool upper = heard<kVoices>(chip, H) || latch;
    s.mode[L] = lower ? (upper ? kFollowBoth : kUpperUnheard) : (upper ? kLowerUnheard : kBothUnheard);
    // Then one step per sample is cheaper than one per reload.
    if (s.mode[L] == kFollowBoth && (s.period[L] < kStepPeriod || s.period[H] < kStepPeriod)) s.mode[L] = kStepBoth;
    s.hidden[L] = lower ? 0 : kNever;
    s.hidden[H] = upper ? 0 : kNever;
    s.latchDue[L] = s.due[H];
}

// The next event of a pair: before it, advancePair has nothing to do.
template <int L, int H> inline uint32_t pairEvent(const Stretch& s) {
    const uint32_t l = s.due[L] | s.hidden[L], h = s.due[H] | s.hidden[H];
    return l < h ? l : h;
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
    s.inverse[C] = 0;
    if constexpr ((kFast >> C) & 1) {
        s.due[C] = near ? counter : kNever;
        s.period[C] = shortPeriod ? reload : kNever;
    } else {
        s.due[C] = near ? firstTick + (counter - 1u) * divider : kNever;
        s.period[C] = shortPeriod ? reload * divider : kNever;
    }
}

// One output sample through a filter. When the filter has settled on the
// level exactly, a step would leave it where it is, so the sample follows
// from the level alone.
// The level comes as a double (an exact integer, 0..30720), converted once
// per level change rather than once per sample.
VELMO_EXACT_DOUBLES inline int16_t filterStep(double& filterLevel, double level) {
    if (filterLevel == level) {
        const int32_t settled = 2 * static_cast<int32_t>(level) - 16384;
        return static_cast<int16_t>(settled > 32767 ? 32767 : settled);
    }
    filterLevel = filterLevel + (level - filterLevel) * kPokeyFilterK;
    int32_t sample = 2 * static_cast<int32_t>(filterLevel) - 16384;
    if (sample < -16384) sample = -16384;
    if (sample > 32767) sample = 32767;
    return static_cast<int16_t>(sample);
}

// The sample side of a stretch. The accumulator after the last emitted sample
// (at cycle lastSample) runs down by one machine cycle per cycle, and the next
// sample falls in the cycle in which it turns negative. From a non-negative
// accumulator a, that is (a >> 16) + 1 cycles on, leaving
// a - ((a >> 16) + 1) x 65536 + 2635478 = (a & 0xFFFF) + 2569942.
struct SampleClock {
    int32_t acc;
    uint32_t lastSample;
    uint32_t nextSample;
    double filterLevel;
    uint32_t writeIndex;
    const uint32_t step;
    const uint32_t mask;
    int16_t* const samples;

    SampleClock(const PokeyChip& chip, const SampleSink& sink)
        : acc(chip.sampleAccumulator),
          lastSample(0),
          // A negative accumulator is not left by any run; it is taken the way
          // the per-cycle engine takes it.
          nextSample(acc >= 0 ? static_cast<uint32_t>(acc >> 16) + 1 : 1),
          filterLevel(chip.filterLevel),
          writeIndex(sink.writeIndex),
          step(sink.step),
          mask(sink.mask),
          samples(sink.samples) {}

    VELMO_EXACT_DOUBLES inline void emit(double level) {
        samples[writeIndex & mask] = filterStep(filterLevel, level);
        writeIndex = (writeIndex + step) & mask;
        if (acc >= 0) {
            acc = (acc & 0xFFFF) + (kPokeyOutputSample - kPokeyMachineCycle);
        } else {
            acc = static_cast<int32_t>(int64_t{acc} - kPokeyMachineCycle * int64_t{nextSample - lastSample} +
                                       kPokeyOutputSample);
        }
        lastSample = nextSample;
        nextSample += acc >= 0 ? static_cast<uint32_t>(acc >> 16) + 1 : 1;
    }

    void finish(PokeyChip& chip, uint32_t n, SampleSink& sink) const {
        chip.sampleAccumulator = static_cast<int32_t>(int64_t{acc} - int64_t{kPokeyMachineCycle} * (n - lastSample));
        chip.filterLevel = filterLevel;
        sink.writeIndex = writeIndex;
    }
};

// The per-voice side of a stretch: each channel's own filter and ring, written
// at the entry the mix is written to. The four filters step together: the
// same double operations as pokey_FilterSample, two channels to a vector
// register where the processor has them (a settled filter steps onto itself,
// so no shortcut is needed).
struct VoiceClock {
    int16_t* out[4];
#if defined(__SSE2__)
    __m128d filter01, filter23, level01, level23;

    VoiceClock(const PokeyChip& chip, const SampleSink& sink)
        : out{sink.voices[0], sink.voices[1], sink.voices[2], sink.voices[3]},
          filter01(_mm_loadu_pd(chip.voiceFilterLevel)),
          filter23(_mm_loadu_pd(chip.voiceFilterLevel + 2)),
          level01(_mm_setzero_pd()),
          level23(_mm_setzero_pd()) {}

    void setLevels(uint32_t levels) {
        level01 = _mm_set_pd(pokey_VoiceLevel(levels, 1), pokey_VoiceLevel(levels, 0));
        level23 = _mm_set_pd(pokey_VoiceLevel(levels, 3), pokey_VoiceLevel(levels, 2));
    }

    VELMO_EXACT_DOUBLES inline void emit(uint32_t at) {
        const __m128d k = _mm_set1_pd(kPokeyFilterK);
        filter01 = _mm_add_pd(filter01, _mm_mul_pd(_mm_sub_pd(level01, filter01), k));
        filter23 = _mm_add_pd(filter23, _mm_mul_pd(_mm_sub_pd(level23, filter23), k));
        // Truncated toward zero, doubled, less 16384, clipped to -16384..32767.
        __m128i t = _mm_unpacklo_epi64(_mm_cvttpd_epi32(filter01), _mm_cvttpd_epi32(filter23));
        t = _mm_sub_epi32(_mm_add_epi32(t, t), _mm_set1_epi32(16384));
        const __m128i s = _mm_max_epi16(_mm_packs_epi32(t, t), _mm_set1_epi16(-16384));
        out[0][at] = static_cast<int16_t>(_mm_extract_epi16(s, 0));
        out[1][at] = static_cast<int16_t>(_mm_extract_epi16(s, 1));
        out[2][at] = static_cast<int16_t>(_mm_extract_epi16(s, 2));
        out[3][at] = static_cast<int16_t>(_mm_extract_epi16(s, 3));
    }

    void finish(PokeyChip& chip) const {
        _mm_storeu_pd(chip.voiceFilterLevel, filter01);
        _mm_storeu_pd(chip.voiceFilterLevel + 2, filter23);
    }
#else
    double filterLevel[4];
    double level[4];

    VoiceClock(const PokeyChip& chip, const SampleSink& sink)
        : out{sink.voices[0], sink.voices[1], sink.voices[2], sink.voices[3]},
          filterLevel{chip.voiceFilterLevel[0], chip.voiceFilterLevel[1], chip.voiceFilterLevel[2],
                      chip.voiceFilterLevel[3]},
          level{} {}

    void setLevels(uint32_t levels) {
        for (int c = 0; c < 4; ++c) level[c] = pokey_VoiceLevel(levels, c);
    }

    VELMO_EXACT_DOUBLES inline void emit(uint32_t at) {
        for (int c = 0; c < 4; ++c) out[c][at] = filterStep(filterLevel[c], level[c]);
    }

    void finish(PokeyChip& chip) const {
        for (int c = 0; c < 4; ++c) chip.voiceFilterLevel[c] = filterLevel[c];
    }
#endif
};

// Without per-voice output: nothing.
struct NoVoices {
    NoVoices(const PokeyChip&, const SampleSink&) {}
    void setLevels(uint32_t) {}
    void emit(uint32_t) {}
    void finish(PokeyChip&) const {}
};

// One stretch of at most kPokeyChunkCycles; kFast has bit c set when channel
// c + 1 counts the machine clock; kVoices writes the per-voice samples too.
template <unsigned kFast, bool kVoices>
VELMO_EXACT_DOUBLES void runStretch(PokeyChip& chip, uint32_t n, SampleSink& sink) {
    const uint32_t start = chip.cycle;
    const uint32_t divider = chip.baseDivider;
    constexpr bool anyBase = kFast != 15;

    // First base tick: the first cycle k >= 1 with (start + k - nextTick) not
    // negative as a signed 32-bit distance. A nextTick already in the past
    // (after a divider change) ticks at once.
    const uint32_t nextTick = start + divider - chip.basePhase;
    uint32_t firstTick = kNever;
    if constexpr (anyBase) {
        const uint32_t ahead = nextTick - start;
        firstTick = static_cast<uint32_t>(1u - ahead) < 0x80000000u ? 1 : ahead < kFar ? ahead : kNever;
    }
    const uint32_t ticks = anyBase ? baseTicksUpTo(n, firstTick, divider) : 0;
    const uint32_t ticksOf[4] = {(kFast & 1) ? n : ticks, (kFast & 2) ? n : ticks, (kFast & 4) ? n : ticks,
                                 (kFast & 8) ? n : ticks};

    SampleClock clock(chip, sink);
    std::conditional_t<kVoices, VoiceClock, NoVoices> voices(chip, sink);
    const uint32_t voiceMask = chip.voiceMask.word;
    // Between reloads the channel levels stay the same; only the filters move.
    double level = 0;
    auto takeLevels = [&] {
        const uint32_t levels = pokey_ChannelLevels(chip);
        level = pokey_SumLevels(levels & voiceMask);
        voices.setLevels(levels);
    };
    auto emit = [&] {
        voices.emit(clock.writeIndex & clock.mask);
        clock.emit(level);
    };
    takeLevels();
    // Most scanlines see no reload at all: the level stays as it is, and the
    // counters only count down. A counter of 0 waits 2^32 ticks.
    const bool quiet = (chip.counter[0] - 1u >= ticksOf[0]) & (chip.counter[1] - 1u >= ticksOf[1]) &
                       (chip.counter[2] - 1u >= ticksOf[2]) & (chip.counter[3] - 1u >= ticksOf[3]);
    if (quiet) {
        while (clock.nextSample <= n) emit();
        for (int c = 0; c < 4; ++c) chip.counter[c] -= ticksOf[c];
    } else {
        Stretch s;
        s.chip = &chip;
        s.start = start;
        setUpChannel<0, kFast>(s, firstTick, divider);
        setUpChannel<1, kFast>(s, firstTick, divider);
        setUpChannel<2, kFast>(s, firstTick, divider);
        setUpChannel<3, kFast>(s, firstTick, divider);
        choosePairMode<kVoices, 0, 2>(s);
        choosePairMode<kVoices, 1, 3>(s);

        uint32_t next02 = pairEvent<0, 2>(s), next13 = pairEvent<1, 3>(s);
        uint32_t nextEvent = next02 < next13 ? next02 : next13;
        if (nextEvent > n) {
            // Only unheard channels reload in this stretch.
            while (clock.nextSample <= n) emit();
        } else {
            while (clock.nextSample <= n) {
                if (nextEvent <= clock.nextSample) {
                    // Only the pair that has something due is advanced.
                    if (next02 <= clock.nextSample) {
                        advancePair<0, 2>(s, clock.nextSample);
                        next02 = pairEvent<0, 2>(s);
                    }
                    if (next13 <= clock.nextSample) {
                        advancePair<1, 3>(s, clock.nextSample);
                        next13 = pairEvent<1, 3>(s);
                    }
                    takeLevels();
                    nextEvent = next02 < next13 ? next02 : next13;
                }
                emit();
            }
            if (nextEvent <= n) {
                advancePair<0, 2>(s, n);
                advancePair<1, 3>(s, n);
            }
        }
        finishPair<0, 2>(s, n);
        finishPair<1, 3>(s, n);
        for (int c = 0; c < 4; ++c) chip.counter[c] = s.index[c] - ticksOf[c];
    }
    clock.finish(chip, n, sink);
    voices.finish(chip);

    chip.cycle = start + n;
    if constexpr (anyBase) {
        const uint32_t lastNextTick = ticks ? start + firstTick + ticks * divider : nextTick;
        chip.basePhase = divider - (lastNextTick - chip.cycle);
    }
}

using StretchLoop = void (*)(PokeyChip&, uint32_t, SampleSink&);

// Indexed by AUDCTL bits 6..3; the template argument names the channels that
// count the machine clock, bit c for channel c + 1.
template <bool kVoices> constexpr StretchLoop kArrangements[16] = {
    runStretch<0, kVoices>,  runStretch<0, kVoices>,  runStretch<0, kVoices>,  runStretch<0, kVoices>,
    runStretch<4, kVoices>,  runStretch<12, kVoices>, runStretch<4, kVoices>,  runStretch<12, kVoices>,
    runStretch<1, kVoices>,  runStretch<1, kVoices>,  runStretch<3, kVoices>,  runStretch<3, kVoices>,
    runStretch<5, kVoices>,  runStretch<13, kVoices>, runStretch<7, kVoices>,  runStretch<15, kVoices>,
};

}  // namespace

void pokey_RunEvents(PokeyChip& chip, uint32_t cycles, SampleSink& sink) {
    const StretchLoop* loops = sink.voices[0] ? kArrangements<true> : kArrangements<false>;
    pokey_RunInStretches(chip, cycles, sink, loops[(chip.audctl >> 3) & 15]);
}
