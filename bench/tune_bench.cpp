// SPDX-License-Identifier: MIT
// The whole engine on tunes: a QEM file loaded into a machine as a player's
// open and song selection load it (the default song started, then the song
// measured), then a fixed stretch of 44100 Hz stereo frames rendered through
// player_Render in blocks of 735 frames, the parts in which velmo_render and
// the plug-in cut every request. The player layer is driven directly rather
// than through the C interface so that the emulated machine time can be
// counted from the scanlines the frame driver ran.
//
// Every iteration also renders the same second on a second machine that runs
// as the plain engine (chips on the per-cycle engine, the frame driver one
// instruction at a time without its fast paths), outside the timed part; `refRatio` is
// the engine's speed over that yardstick's, both timed in the same run so
// that the figure holds whatever else the host is doing. The two machines'
// output is compared block by block.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "machine/machine.h"
#include "player/player.h"
#include "tune/tune.h"

namespace {

constexpr int kBlockFrames = 735;
constexpr int kBlocksPerIteration = 60;  // one second of sound

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<Machine> startTune(const Tune& tune, int32_t song, bool referenceChips) {
    auto machine = std::make_unique<Machine>();
    Machine& m = *machine;
    machine_PowerOn(m);
    m.referenceChips = referenceChips;
    machine_PlaceTune(m, tune);
    player_StartSong(m, tune.info.defaultSong);
    player_StartSong(m, song);
    return machine;
}

void renderTune(benchmark::State& state, const std::string& path, int32_t song) {
    using Clock = std::chrono::steady_clock;
    const std::vector<uint8_t> bytes = readFile(path);
    const auto tune = std::make_unique<Tune>();
    if (bytes.empty() || tune_Parse(*tune, bytes.data(), bytes.size()) != kTuneOk) {
        state.SkipWithError(("cannot read " + path).c_str());
        return;
    }
    const auto machine = startTune(*tune, song, false);
    const auto reference = startTune(*tune, song, true);
    Machine& m = *machine;
    Machine& r = *reference;
    if (!m.tune.ready) {
        state.SkipWithError(("cannot play " + path).c_str());
        return;
    }
    static int16_t buffer[kBlocksPerIteration][kBlockFrames * 2];
    static int16_t referenceBuffer[kBlocksPerIteration][kBlockFrames * 2];
    const int32_t firstLine = m.tune.scanlineCount;
    const int32_t referenceFirstLine = r.tune.scanlineCount;
    double seconds = 0, referenceSeconds = 0;
    bool same = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int b = 0; b < kBlocksPerIteration; ++b) player_Render(m, buffer[b], kBlockFrames);
        benchmark::DoNotOptimize(buffer[0][0]);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        const auto referenceStart = Clock::now();
        for (int b = 0; b < kBlocksPerIteration; ++b) player_Render(r, referenceBuffer[b], kBlockFrames);
        referenceSeconds += std::chrono::duration<double>(Clock::now() - referenceStart).count();
        same = same && std::memcmp(buffer, referenceBuffer, sizeof buffer) == 0;
        state.ResumeTiming();
    }
    if (!same) {
        state.SkipWithError("the engine and the per-cycle yardstick differ");
        return;
    }
    const uint64_t lines = static_cast<uint64_t>(m.tune.scanlineCount - firstLine);
    const uint64_t referenceLines = static_cast<uint64_t>(r.tune.scanlineCount - referenceFirstLine);
    reportRealTime(state, lines * 114);
    state.counters["framesPerRun"] = kBlockFrames * kBlocksPerIteration;
    if (seconds > 0 && referenceSeconds > 0 && lines > 0) {
        const double speed = static_cast<double>(lines) / seconds;
        const double referenceSpeed = static_cast<double>(referenceLines) / referenceSeconds;
        state.counters["refXRealTime"] = referenceSpeed * 114 / kMachineCyclesPerSecond;
        state.counters["refRatio"] = speed / referenceSpeed;
    }
}

}  // namespace

// Registered from main with the tunes that exist in this build.
void registerTuneBenchmarks() {
    const std::string built = VELMO_BENCH_TUNES_DIR;
    const std::string bundled = VELMO_SOURCE_TUNES_DIR;
    const char* own[] = {"b_base64k", "b_joined", "b_highpass15k", "b_noise9",
                         "b_stereo",  "c_tune",   "d_tune",        "s_tune"};
    for (const char* name : own)
        benchmark::RegisterBenchmark((std::string("tune/") + name).c_str(), renderTune, built + "/" + name + ".qem", 0)
            ->Unit(benchmark::kMillisecond);
    // Register-busy tunes: players that rewrite many registers every period
    // in every clock arrangement, and type D and S main programs that store
    // to the chips all the time.
    const std::string busy = VELMO_BUSY_TUNES_DIR;
    const char* busyTunes[] = {"busy-b-101",        "busy-b-102",        "busy-b-fastplay156-110",
                               "busy-b-stereo-107", "busy-c-103",        "busy-d-104",
                               "busy-d-105",        "busy-d-stereo-108", "busy-s-106",
                               "busy-s-stereo-109"};
    for (const char* name : busyTunes)
        benchmark::RegisterBenchmark((std::string("tune/") + name).c_str(), renderTune, busy + "/" + name + ".qem", 0)
            ->Unit(benchmark::kMillisecond);
    struct Bundled {
        const char* label;
        const char* file;
        int32_t song;
    };
    for (const Bundled& b :
         {Bundled{"demo", "demo", 0}, Bundled{"demo_song2", "demo", 1}, Bundled{"stereo", "stereo", 0}}) {
        const std::string path = bundled + "/" + b.file + ".qem";
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            benchmark::RegisterBenchmark((std::string("tune/") + b.label).c_str(), renderTune, path, b.song)
                ->Unit(benchmark::kMillisecond);
        }
    }
}
