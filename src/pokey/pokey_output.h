/* SPDX-License-Identifier: MIT */
// What both cycle engines share: the resampling constants, the mixer, filter
// and sink store of one output sample, and the stretch length after which the
// 4- and 5-bit pattern positions are checked against the table ends.
#pragma once

#include <cstdint>

#include "pokey/pokey.h"

constexpr int32_t kPokeyMachineCycle = 65536;
constexpr int32_t kPokeyOutputSample = 2635478;  // 65536 x 1773447 / 44100
constexpr double kPokeyFilterK = 0.54421768707483;
constexpr int32_t kPokeyLevelScale = 512;

// Longest stretch run without looking at the pattern positions again; with the
// positions folded below the pattern length first, no lookup passes the end of
// a table during it.
constexpr uint32_t kPokeyChunkCycles = 32768;
static_assert(kPokeyChunkCycles + 31 <= kPolyTableSize);

// On 32-bit x86 the default x87 arithmetic keeps extra precision in the filter
// and can truncate to a different integer; SSE2 doubles give the same samples
// on every platform.
#if defined(__i386__) && defined(__GNUC__)
#define VELMO_EXACT_DOUBLES __attribute__((target("sse2,fpmath=sse")))
#else
#define VELMO_EXACT_DOUBLES
#endif

// The four channel levels of the mixer, one per byte (0 or the channel's
// volume), before the voice mask.
inline uint32_t pokey_ChannelLevels(const PokeyChip& chip) {
    const uint32_t w = (((chip.highPass.word & chip.highPassLatch.word) ^ chip.output.word) & chip.audible.word) |
                       chip.volumeOnly.word;
    return w & chip.volume.word;
}

// The four bytes of a level word summed (0..60), scaled by 512.
inline int32_t pokey_SumLevels(uint32_t w) {
    w += w >> 16;
    w += w >> 8;
    return static_cast<int32_t>(w & 0xFF) * kPokeyLevelScale;
}

// The level of one channel's byte, scaled as the mix is.
inline int32_t pokey_VoiceLevel(uint32_t levels, int c) {
    return static_cast<int32_t>((levels >> (8 * c)) & 0xFF) * kPokeyLevelScale;
}

// The mix of the channels the voice mask lets through.
inline int32_t pokey_MixLevel(const PokeyChip& chip) {
    return pokey_SumLevels(pokey_ChannelLevels(chip) & chip.voiceMask.word);
}

// One step of the low-pass filter towards x, and the clipped 16-bit sample.
VELMO_EXACT_DOUBLES inline int16_t pokey_FilterSample(double& filterLevel, int32_t x) {
    filterLevel = filterLevel + (x - filterLevel) * kPokeyFilterK;
    int32_t s = 2 * static_cast<int32_t>(filterLevel) - 16384;
    if (s < -16384) s = -16384;
    if (s > 32767) s = 32767;
    return static_cast<int16_t>(s);
}

// kVoices: also each channel's own sample, through its own filter, into the
// sink's voice rings at the same entry.
template <bool kVoices = false> VELMO_EXACT_DOUBLES inline void pokey_EmitSample(PokeyChip& chip, SampleSink& sink) {
    const uint32_t levels = pokey_ChannelLevels(chip);
    const uint32_t at = sink.writeIndex & sink.mask;
    sink.samples[at] = pokey_FilterSample(chip.filterLevel, pokey_SumLevels(levels & chip.voiceMask.word));
    if constexpr (kVoices) {
        for (int c = 0; c < 4; ++c)
            sink.voices[c][at] = pokey_FilterSample(chip.voiceFilterLevel[c], pokey_VoiceLevel(levels, c));
    }
    sink.writeIndex = (sink.writeIndex + sink.step) & sink.mask;
}

// Moves the 4- and 5-bit pattern positions back by whole pattern lengths when
// the next n cycles would read past the table ends. The stretched tables repeat
// their patterns, so every lookup reads the value it would have read anyway.
inline void pokey_KeepPositionsInTables(PokeyChip& chip, uint32_t n) {
    const uint32_t last = kPolyTableSize - 1 - n;
    const uint32_t p4 = chip.poly4Offset + chip.cycle;
    if (p4 > last) chip.poly4Offset = p4 % 15 - chip.cycle;
    const uint32_t p5 = chip.poly5Offset + chip.cycle;
    if (p5 > last) chip.poly5Offset = p5 % 31 - chip.cycle;
}

// Runs one call as stretches of at most kPokeyChunkCycles, keeping the pattern
// positions in range before each; both engines cut a call at the same moments.
inline void pokey_RunInStretches(PokeyChip& chip, uint32_t cycles, SampleSink& sink,
                                 void (*run)(PokeyChip&, uint32_t, SampleSink&)) {
    do {
        const uint32_t n = cycles < kPokeyChunkCycles ? cycles : kPokeyChunkCycles;
        pokey_KeepPositionsInTables(chip, n);
        run(chip, n, sink);
        cycles -= n;
    } while (cycles != 0);
}
