// SPDX-License-Identifier: MIT
#include "bench_util.h"

#include <sys/resource.h>

// The counter holds machine seconds, which kIsRate divides by the measured time: 1773447 cycles in
// half a second give 2.
void reportRealTime(benchmark::State& state, uint64_t machineCycles) {
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(machineCycles) / kMachineCyclesPerSecond, benchmark::Counter::kIsRate);
    state.counters["peakRssKiB"] = static_cast<double>(peakResidentKiB());
}

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB.
    return usage.ru_maxrss;
}
