/* SPDX-License-Identifier: MIT */
// Shared helpers of the benchmarks: real-time multiples and peak memory.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

constexpr double kMachineCyclesPerSecond = 1773447.0;

// Reports the rate as a multiple of real time: emulated machine cycles per
// second of wall-clock time, divided by the machine clock.
void reportRealTime(benchmark::State& state, uint64_t machineCycles);

// Peak resident memory of the process so far, in KiB.
long peakResidentKiB();
