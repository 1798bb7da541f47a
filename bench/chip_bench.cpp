// SPDX-License-Identifier: MIT
// One sound chip on its own, all four channels busy, driven the way the frame
// driver drives it: 312 calls of one scanline, then the end-of-frame fold.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <utility>

#include "bench_util.h"
#include "machine/machine.h"
#include "pokey/pokey.h"

namespace {

using Engine = void (*)(PokeyChip&, uint32_t, SampleSink&);

struct Setup {
    uint8_t audctl;
    uint8_t audf[4];
    uint8_t audc[4];
};

// Typical register pictures of tunes: pure tones and noises at the 64 kHz and
// 15 kHz base clocks, 1.79 MHz channels, joined 16-bit pairs, high-pass pairs
// and the 9-bit noise.
constexpr Setup kBase64 = {0x00, {0x40, 0x51, 0x79, 0x1F}, {0xAA, 0xA8, 0xA6, 0x86}};
constexpr Setup kBase15 = {0x01, {0x40, 0x51, 0x79, 0x1F}, {0xAA, 0xA8, 0xA6, 0x86}};
constexpr Setup kFast13 = {0x60, {0x9C, 0x51, 0xE3, 0x1F}, {0xAA, 0xA8, 0xA6, 0x86}};
constexpr Setup kJoined = {0x78, {0x34, 0x05, 0x12, 0x08}, {0xA0, 0xAA, 0xA0, 0xA8}};
constexpr Setup kHighPass = {0x06, {0x40, 0x51, 0x42, 0x53}, {0xAA, 0xA8, 0xA0, 0xA0}};
constexpr Setup kNoise9 = {0x80, {0x10, 0x30, 0x08, 0x60}, {0x8A, 0x08, 0x28, 0x48}};
constexpr Setup kBass15 = {0x01, {0xFF, 0, 0, 0}, {0xAA, 0xA0, 0xA0, 0xA0}};
constexpr Setup kUnused4 = {0x00, {0x40, 0x51, 0x79, 0x00}, {0xAA, 0x8A, 0xA8, 0x00}};
constexpr Setup kBusyFast = {0x60, {0x20, 0x02, 0x30, 0x01}, {0xAA, 0x28, 0xA6, 0x0A}};

// One chip and a mono ring of the machine's size, as a machine holds them.
struct ChipRig {
    PokeyChip chip;
    SampleSink sink;
    int16_t samples[kSampleRingSize];
};

std::unique_ptr<ChipRig> setUp(const Setup& s) {
    auto rig = std::make_unique<ChipRig>();
    rig->chip = pokey_PowerOn();
    rig->sink = {rig->samples, kSampleRingMask, 0, 1};
    PokeyChip& chip = rig->chip;
    pokey_Reset(chip);
    pokey_Write(chip, 0xD208, s.audctl);
    for (int c = 0; c < 4; ++c) {
        pokey_Write(chip, static_cast<uint16_t>(0xD200 + 2 * c), s.audf[c]);
        pokey_Write(chip, static_cast<uint16_t>(0xD201 + 2 * c), s.audc[c]);
    }
    return rig;
}

void chipFrames(benchmark::State& state, Engine run, const Setup* setup) {
    const auto rig = setUp(*setup);
    PokeyChip& chip = rig->chip;
    uint64_t cycles = 0;
    for (auto _ : state) {
        for (int line = 0; line < 312; ++line) run(chip, 114, rig->sink);
        pokey_EndFrame(chip);
        cycles += 312 * 114;
    }
    benchmark::DoNotOptimize(rig->samples[0]);
    reportRealTime(state, cycles);
}

// The same, with the whole frame in one call: what a driver that batches the
// scanlines without register writes would pay.
void chipWholeFrames(benchmark::State& state, Engine run, const Setup* setup) {
    const auto rig = setUp(*setup);
    PokeyChip& chip = rig->chip;
    uint64_t cycles = 0;
    for (auto _ : state) {
        run(chip, 312 * 114, rig->sink);
        pokey_EndFrame(chip);
        cycles += 312 * 114;
    }
    benchmark::DoNotOptimize(rig->samples[0]);
    reportRealTime(state, cycles);
}

#define VELMO_CHIP_BENCH(name, setup)                                                                           \
    BENCHMARK_CAPTURE(chipFrames, name##_reference, pokey_RunReference, &setup)->Unit(benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE(chipFrames, name##_events, pokey_Run, &setup)->Unit(benchmark::kMicrosecond)

VELMO_CHIP_BENCH(base64k, kBase64);
VELMO_CHIP_BENCH(base15k, kBase15);
VELMO_CHIP_BENCH(fast13, kFast13);
VELMO_CHIP_BENCH(joined16, kJoined);
VELMO_CHIP_BENCH(highpass, kHighPass);
VELMO_CHIP_BENCH(noise9, kNoise9);
VELMO_CHIP_BENCH(busyfast, kBusyFast);
VELMO_CHIP_BENCH(bass15k, kBass15);
VELMO_CHIP_BENCH(unused4, kUnused4);

BENCHMARK_CAPTURE(chipWholeFrames, base64k_events, pokey_Run, &kBase64)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(chipWholeFrames, joined16_events, pokey_Run, &kJoined)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(chipWholeFrames, busyfast_events, pokey_Run, &kBusyFast)->Unit(benchmark::kMicrosecond);

}  // namespace

void registerTuneBenchmarks();

int main(int argc, char** argv) {
    registerTuneBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak resident memory: %ld KiB\n", peakResidentKiB());
    return 0;
}
