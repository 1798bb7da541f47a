// The whole engine on tunes: a QEM file loaded into a machine as a player's
// open and song selection load it (the default song started, then the song
// measured), then a fixed stretch of 44100 Hz stereo frames rendered through
// player_Render in blocks of 735 frames, the parts in which velmo_render and
// the plug-in cut every request. The player layer is driven directly rather
// than through the C interface so that the emulated machine time can be
// counted from the scanlines the frame driver ran.
#include <benchmark/benchmark.h>

#include <cstdint>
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

void renderTune(benchmark::State& state, const std::string& path, int32_t song) {
    const std::vector<uint8_t> bytes = readFile(path);
    const auto tune = std::make_unique<Tune>();
    if (bytes.empty() || tune_Parse(*tune, bytes.data(), bytes.size()) != kTuneOk) {
        state.SkipWithError(("cannot read " + path).c_str());
        return;
    }
    const auto machine = std::make_unique<Machine>();
    Machine& m = *machine;
    machine_PowerOn(m);
    machine_PlaceTune(m, *tune);
    player_StartSong(m, tune->info.defaultSong);
    player_StartSong(m, song);
    if (!m.tune.ready) {
        state.SkipWithError(("cannot play " + path).c_str());
        return;
    }
    static int16_t buffer[kBlockFrames * 2];
    const int32_t firstLine = m.tune.scanlineCount;
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerIteration; ++b) player_Render(m, buffer, kBlockFrames);
        benchmark::DoNotOptimize(buffer[0]);
    }
    const uint64_t lines = static_cast<uint64_t>(m.tune.scanlineCount - firstLine);
    reportRealTime(state, lines * 114);
    state.counters["framesPerRun"] = kBlockFrames * kBlocksPerIteration;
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
