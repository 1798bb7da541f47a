/* SPDX-License-Identifier: MIT */
// Shared set-up for the sound chip tests: a chip fresh from a reset, a sample
// ring of the machine's size for it to write into, and a way to collect the
// samples it writes there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "pokey/pokey.h"

// A mono ring of the machine's size and the sink that writes into it from
// entry 0. Not copyable: the sink points into the ring.
struct SampleBuffer {
    std::vector<int16_t> samples = std::vector<int16_t>(kSampleRingSize);
    SampleSink sink{samples.data(), kSampleRingMask, 0, 1};

    SampleBuffer() = default;
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;
};

// A chip as a tune load leaves it: reset from the power-on state, with
// `audctlBeforeReset` the AUDCTL the reset finds.
inline PokeyChip freshChip(uint8_t audctlBeforeReset = 0) {
    PokeyChip chip = pokey_PowerOn();
    chip.audctl = audctlBeforeReset;
    pokey_Reset(chip);
    return chip;
}

// A fresh chip and its own ring.
struct ChipBench : SampleBuffer {
    PokeyChip chip;

    explicit ChipBench(uint8_t audctlBeforeReset = 0) : chip(freshChip(audctlBeforeReset)) {}

    bool reference = false;  // run the per-cycle engine instead of pokey_Run

    void run(uint32_t cycles) {
        if (reference) pokey_RunReference(chip, cycles, sink);
        else pokey_Run(chip, cycles, sink);
    }

    // Runs the chip in calls of at most `piece` cycles (one scanline by
    // default) and returns the samples written meanwhile.
    std::vector<int16_t> collect(uint64_t cycles, uint32_t piece = 114) {
        std::vector<int16_t> out;
        while (cycles > 0) {
            const uint32_t n = cycles < piece ? static_cast<uint32_t>(cycles) : piece;
            uint32_t w = sink.writeIndex;
            run(n);
            for (; w != sink.writeIndex; w = (w + sink.step) & sink.mask) out.push_back(samples[w]);
            cycles -= n;
        }
        return out;
    }
};

// Writes (register offset, value) pairs in order.
template <typename Pairs> inline void writeRegs(PokeyChip& chip, const Pairs& regs) {
    for (auto [r, v] : regs) pokey_Write(chip, static_cast<uint16_t>(0xD200 + r), static_cast<uint32_t>(v));
}
inline void writeRegs(PokeyChip& chip, std::initializer_list<std::pair<int, int>> regs) {
    writeRegs<std::initializer_list<std::pair<int, int>>>(chip, regs);
}

constexpr int16_t kSilence = -16384;
