// SPDX-License-Identifier: MIT
// Resident memory of players: N players opened at once through the C
// interface, each rendering ten seconds of sound, as a host playing N tunes
// side by side would. `residentKiBPerPlayer` is the growth of the process's
// resident memory (VmRSS) from before the first open to after the last
// render, divided by N. One iteration: a second would find the first one's
// freed memory still in the process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velmo/velmo.h"

namespace {

long residentKiB() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kib;
}

void openPlayers(benchmark::State& state, const std::string& path, int count) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> block(2 * 735);
    for (auto _ : state) {
        const long before = residentKiB();
        std::vector<velmo_player*> players;
        for (int i = 0; i < count; ++i) {
            velmo_status status;
            velmo_player* p = velmo_open_memory(bytes.data(), bytes.size(), &status);
            if (!p) {
                state.SkipWithError(("cannot play " + path).c_str());
                break;
            }
            players.push_back(p);
            for (int b = 0; b < 600; ++b) velmo_render(p, block.data(), 735);
        }
        const long after = residentKiB();
        for (velmo_player* p : players) velmo_close(p);
        if (before < 0 || after < 0) {
            state.SkipWithError("no /proc/self/status");
            break;
        }
        state.counters["residentKiBPerPlayer"] = static_cast<double>(after - before) / count;
    }
}

}  // namespace

#define VELMO_PLAYERS(label, file)                                                                               \
    BENCHMARK_CAPTURE(openPlayers, label##_1, std::string(VELMO_BENCH_TUNES_DIR "/" file), 1)                    \
        ->Iterations(1)                                                                                          \
        ->Unit(benchmark::kMillisecond);                                                                         \
    BENCHMARK_CAPTURE(openPlayers, label##_100, std::string(VELMO_BENCH_TUNES_DIR "/" file), 100)                \
        ->Iterations(1)                                                                                          \
        ->Unit(benchmark::kMillisecond)

VELMO_PLAYERS(b_base64k, "b_base64k.qem");
VELMO_PLAYERS(b_stereo, "b_stereo.qem");
