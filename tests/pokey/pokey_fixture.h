// Shared set-up for the sound chip tests: a freshly loaded first chip and a
// way to collect the samples it writes into the ring.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "player/sample_ring.h"
#include "pokey/pokey.h"

inline PokeyChip& freshChip(uint8_t audctlBeforeReset = 0) {
    PokeyChip& chip = pokeyChips[0];
    pokey_BuildTables(chip);
    chip.audctl = audctlBeforeReset;
    chip.filterLevel = 0.0;
    chip.timerFlag = 0;
    sampleRing.step = 1;
    sampleRing.readIndex = 0;
    pokey_Reset(chip);
    return chip;
}

// Writes (register offset, value) pairs in order.
template <typename Pairs> inline void writeRegs(PokeyChip& chip, const Pairs& regs) {
    for (auto [r, v] : regs) pokey_Write(chip, static_cast<uint16_t>(0xD200 + r), static_cast<uint32_t>(v));
}
inline void writeRegs(PokeyChip& chip, std::initializer_list<std::pair<int, int>> regs) {
    writeRegs<std::initializer_list<std::pair<int, int>>>(chip, regs);
}

// Runs the chip in calls of at most `piece` cycles (one scanline by default)
// and returns the samples of the first chip written meanwhile (mono ring).
inline std::vector<int16_t> runCollect(PokeyChip& chip, uint64_t cycles, uint32_t piece = 114) {
    std::vector<int16_t> out;
    while (cycles > 0) {
        const uint32_t n = cycles < piece ? static_cast<uint32_t>(cycles) : piece;
        uint32_t w = sampleRing.writeIndex;
        pokey_Run(chip, n);
        for (; w != sampleRing.writeIndex; w = (w + 1) & kSampleRingMask) out.push_back(sampleRing.samples[w]);
        cycles -= n;
    }
    return out;
}

constexpr int16_t kSilence = -16384;
