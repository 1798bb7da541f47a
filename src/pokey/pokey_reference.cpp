// SPDX-License-Identifier: MIT
// The reference cycle engine: every machine cycle is stepped in full.
#include "pokey/pokey_output.h"

namespace {

template <int C> inline void tick(PokeyChip& chip) {
    if (--chip.counter[C] != 0) return;
    chip.counter[C] = static_cast<uint32_t>(chip.reload[C]);
    if constexpr (C == 0) chip.timerFlag = 1;
    chip.ruleRoutine[C](chip);
    // Channels 3 and 4 clock the high-pass latches of channels 1 and 2.
    if constexpr (C == 2) chip.highPassLatch.ch[0] = chip.output.ch[0];
    if constexpr (C == 3) chip.highPassLatch.ch[1] = chip.output.ch[1];
}

// One loop per clock arrangement: Fn says that channel n counts the machine
// clock; kVoices that the per-voice samples are written as well.
template <bool kVoices, bool F1, bool F2, bool F3, bool F4> void runArrangement(PokeyChip& chip, uint32_t n, SampleSink& sink) {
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

        chip.sampleAccumulator -= kPokeyMachineCycle;
        if (chip.sampleAccumulator < 0) {
            chip.sampleAccumulator += kPokeyOutputSample;
            pokey_EmitSample<kVoices>(chip, sink);
        }
    }
    if constexpr (kAnyBase) chip.basePhase = divider - (nextTick - chip.cycle);
}

using ArrangementLoop = void (*)(PokeyChip&, uint32_t, SampleSink&);

// Indexed by AUDCTL bits 6..3: bit 6 channel 1 fast, bit 5 channel 3 fast,
// bit 4 channels 1+2 joined, bit 3 channels 3+4 joined. A joined upper channel
// counts the machine clock when its pair is fast.
template <bool kVoices> constexpr ArrangementLoop kArrangements[16] = {
    runArrangement<kVoices, false, false, false, false>, runArrangement<kVoices, false, false, false, false>,
    runArrangement<kVoices, false, false, false, false>, runArrangement<kVoices, false, false, false, false>,
    runArrangement<kVoices, false, false, true, false>,  runArrangement<kVoices, false, false, true, true>,
    runArrangement<kVoices, false, false, true, false>,  runArrangement<kVoices, false, false, true, true>,
    runArrangement<kVoices, true, false, false, false>,  runArrangement<kVoices, true, false, false, false>,
    runArrangement<kVoices, true, true, false, false>,   runArrangement<kVoices, true, true, false, false>,
    runArrangement<kVoices, true, false, true, false>,   runArrangement<kVoices, true, false, true, true>,
    runArrangement<kVoices, true, true, true, false>,    runArrangement<kVoices, true, true, true, true>,
};

}  // namespace

void pokey_RunReference(PokeyChip& chip, uint32_t cycles, SampleSink& sink) {
    const ArrangementLoop* loops = sink.voices[0] ? kArrangements<true> : kArrangements<false>;
    pokey_RunInStretches(chip, cycles, sink, loops[(chip.audctl >> 3) & 15]);
}
