// The whole engine on tunes: load a QEM file and render a fixed stretch of
// 44100 Hz stereo frames through player_Render, as the plug-in does, in
// blocks of 735 frames. The emulated machine time is counted from the
// scanlines the frame driver ran.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_util.h"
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
    if (bytes.empty() || tune_LoadBytes(bytes.data(), bytes.size()) == nullptr || !tuneReady) {
        state.SkipWithError(("cannot play " + path).c_str());
        return;
    }
    if (song > 0) player_StartSong(song);
    static int16_t buffer[kBlockFrames * 2];
    const int32_t firstLine = tuneInfo.scanlineCount;
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerIteration; ++b) player_Render(buffer, kBlockFrames);
        benchmark::DoNotOptimize(buffer[0]);
    }
    const uint64_t lines = static_cast<uint64_t>(tuneInfo.scanlineCount - firstLine);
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
