// The reference cycle engine: every machine cycle is stepped in full.
#include "player/sample_ring.h"
#include "pokey/pokey.h"

namespace {

constexpr int32_t kMachineCycle = 65536;
constexpr int32_t kOutputSample = 2635478;  // 65536 x 1773447 / 44100
constexpr double kFilterK = 0.54421768707483;
constexpr int32_t kLevelScale = 512;

// Longest stretch run without looking at the pattern positions again; with the
// positions folded below the pattern length first, no lookup passes the end of
// a table during it.
constexpr uint32_t kChunkCycles = 32768;
static_assert(kChunkCycles + 31 <= kPolyTableSize);

template <int C> inline void tick(PokeyChip& chip) {
    if (--chip.counter[C] != 0) return;
    chip.counter[C] = static_cast<uint32_t>(chip.reload[C]);
    if constexpr (C == 0) chip.timerFlag = 1;
    chip.ruleRoutine[C](chip);
    // Channels 3 and 4 clock the high-pass latches of channels 1 and 2.
    if constexpr (C == 2) chip.highPassLatch.ch[0] = chip.output.ch[0];
    if constexpr (C == 3) chip.highPassLatch.ch[1] = chip.output.ch[1];
}

// On 32-bit x86 the default x87 arithmetic keeps extra precision in the filter
// and can truncate to a different integer; SSE2 doubles give the same samples
// on every platform.
#if defined(__i386__) && defined(__GNUC__)
#define VELMO_EXACT_DOUBLES __attribute__((target("sse2,fpmath=sse")))
#else
#define VELMO_EXACT_DOUBLES
#endif

VELMO_EXACT_DOUBLES void emitSample(PokeyChip& chip) {
    uint32_t w = (((chip.highPass.word & chip.highPassLatch.word) ^ chip.output.word) & chip.audible.word) |
                 chip.volumeOnly.word;
    w &= chip.volume.word;
    w += w >> 16;
    w += w >> 8;
    const int32_t x = static_cast<int32_t>(w & 0xFF) * kLevelScale;

    chip.filterLevel = chip.filterLevel + (x - chip.filterLevel) * kFilterK;
    int32_t s = 2 * static_cast<int32_t>(chip.filterLevel) - 16384;
    if (s < -16384) s = -16384;
    if (s > 32767) s = 32767;

    sampleRing.samples[sampleRing.writeIndex & kSampleRingMask] = static_cast<int16_t>(s);
    sampleRing.writeIndex = (sampleRing.writeIndex + sampleRing.step) & kSampleRingMask;
}

// One loop per clock arrangement: Fn says that channel n counts the machine clock.
template <bool F1, bool F2, bool F3, bool F4> void runArrangement(PokeyChip& chip, uint32_t n) {
    constexpr bool kAnyBase = !(F1 && F2 && F3 && F4);
    const uint32_t divider = chip.baseDivider;
    uint32_t nextTick = 0;
    if constexpr (kAnyBase) nextTick = chip.cycle + divider - chip.basePhase;

    for (uint32_t i = 0; i < n; ++i) {
        ++chip.cycle;
        if constexpr (F1) tick<0>(chip);
        if constexpr (F2) tick<1>(chip);
        if constexpr (kAnyBase) {
            // A signed distance: after a divider change nextTick may lie in the
            // past, even "before zero" once cycle has been folded.
            if (static_cast<int32_t>(chip.cycle - nextTick) >= 0) {
                nextTick = chip.cycle + divider;
                if constexpr (!F1) tick<0>(chip);
                if constexpr (!F2) tick<1>(chip);
                if constexpr (!F3) tick<2>(chip);
                if constexpr (!F4) tick<3>(chip);
            }
        }
        if constexpr (F3) tick<2>(chip);
        if constexpr (F4) tick<3>(chip);

        chip.sampleAccumulator -= kMachineCycle;
        if (chip.sampleAccumulator < 0) {
            chip.sampleAccumulator += kOutputSample;
            emitSample(chip);
        }
    }
    if constexpr (kAnyBase) chip.basePhase = divider - (nextTick - chip.cycle);
}

using ArrangementLoop = void (*)(PokeyChip&, uint32_t);

// Indexed by AUDCTL bits 6..3: bit 6 channel 1 fast, bit 5 channel 3 fast,
// bit 4 channels 1+2 joined, bit 3 channels 3+4 joined. A joined upper channel
// counts the machine clock when its pair is fast.
constexpr ArrangementLoop kArrangements[16] = {
    runArrangement<false, false, false, false>, runArrangement<false, false, false, false>,
    runArrangement<false, false, false, false>, runArrangement<false, false, false, false>,
    runArrangement<false, false, true, false>,  runArrangement<false, false, true, true>,
    runArrangement<false, false, true, false>,  runArrangement<false, false, true, true>,
    runArrangement<true, false, false, false>,  runArrangement<true, false, false, false>,
    runArrangement<true, true, false, false>,   runArrangement<true, true, false, false>,
    runArrangement<true, false, true, false>,   runArrangement<true, false, true, true>,
    runArrangement<true, true, true, false>,    runArrangement<true, true, true, true>,
};

// Moves the 4- and 5-bit pattern positions back by whole pattern lengths when
// the next n cycles would read past the table ends. The stretched tables repeat
// their patterns, so every lookup reads the value it would have read anyway.
void keepPositionsInTables(PokeyChip& chip, uint32_t n) {
    const uint32_t last = kPolyTableSize - 1 - n;
    const uint32_t p4 = chip.poly4Offset + chip.cycle;
    if (p4 > last) chip.poly4Offset = p4 % 15 - chip.cycle;
    const uint32_t p5 = chip.poly5Offset + chip.cycle;
    if (p5 > last) chip.poly5Offset = p5 % 31 - chip.cycle;
}

}  // namespace

void pokey_RunReference(PokeyChip& chip, uint32_t cycles) {
    const ArrangementLoop run = kArrangements[(chip.audctl >> 3) & 15];
    do {
        const uint32_t n = cycles < kChunkCycles ? cycles : kChunkCycles;
        keepPositionsInTables(chip, n);
        run(chip, n);
        cycles -= n;
    } while (cycles != 0);
}
