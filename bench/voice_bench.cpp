// SPDX-License-Identifier: MIT
// Voices and output rates through the C interface, on the benchmark and
// bundled tunes: one second of sound per iteration, in requests of 735
// frames, rendered plain (velmo_render), with every voice's own buffer as
// well (velmo_render_voices, as `velmo render --stems` does), and resampled
// to 48000 Hz. xRealTime is seconds of sound per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velmo/velmo.h"

namespace {

// One second at 44100 Hz is exactly 60 of these requests (60 * 735 = 44100). At 48000 Hz it is 65
// full requests and a last one of 225 frames.
constexpr size_t kBlockFrames = 735;

// Each mode changes one thing against Plain: Stems swaps the render call, Rate48k the output rate
// and with it the frame count.
enum class Mode { Plain, Stems, Rate48k };

// Opening and set-up stay outside the timed loop. The player is not rewound between iterations, so
// each one renders the second of sound that follows the last.
void renderThrough(benchmark::State& state, const std::string& path, int song, Mode mode) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    velmo_status status;
    velmo_player* p = velmo_open_memory(bytes.data(), bytes.size(), &status);
    if (!p || velmo_select_song(p, song) != VELMO_OK) {
        state.SkipWithError(("cannot play " + path).c_str());
        velmo_close(p);
        return;
    }
    if (mode == Mode::Rate48k) velmo_set_output_rate(p, 48000);
    // The frame count follows the output rate, so an iteration is one second of sound in every
    // mode and the xRealTime figures can be compared.
    const size_t framesPerIteration = mode == Mode::Rate48k ? 48000 : 44100;
    const int voices = velmo_voice_count(p);
    std::vector<int16_t> mix(2 * kBlockFrames);
    std::vector<std::vector<int16_t>> own(VELMO_MAX_VOICES, std::vector<int16_t>(2 * kBlockFrames));
    int16_t* out[VELMO_MAX_VOICES] = {};
    // Only the first `voices` entries get a buffer; the rest stay null. Each buffer holds two
    // samples per frame, like the mix.
    for (int v = 0; v < voices; ++v) out[v] = own[v].data();
    for (auto _ : state) {
        for (size_t done = 0; done < framesPerIteration; done += kBlockFrames) {
            const size_t n = std::min(kBlockFrames, framesPerIteration - done);
            if (mode == Mode::Stems) velmo_render_voices(p, mix.data(), out, n);
            else velmo_render(p, mix.data(), n);
        }
        benchmark::DoNotOptimize(mix[0]);
    }
    // The 1.0 stands for one second of sound per iteration. The library multiplies it by the
    // iterations and divides by the measured time: 100 iterations in 0.5 s report 200.
    state.counters["xRealTime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["voices"] = voices;
    velmo_close(p);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string built = VELMO_BENCH_TUNES_DIR, bundled = VELMO_SOURCE_TUNES_DIR;
    struct Tune {
        std::string label, path;
        int song;
    };
    std::vector<Tune> tunes;
    for (const char* name : {"b_base64k", "b_joined", "b_highpass15k", "b_noise9", "b_stereo", "c_tune", "d_tune",
                             "s_tune"})
        tunes.push_back({name, built + "/" + name + ".qem", 0});
    tunes.push_back({"demo", bundled + "/demo.qem", 0});
    tunes.push_back({"demo_song2", bundled + "/demo.qem", 1});
    tunes.push_back({"stereo", bundled + "/stereo.qem", 0});
    // The modes form the outer loop, so results come out grouped by mode: 11 tunes under each of 3
    // modes, with names such as voice/stems/demo.
    const std::pair<const char*, Mode> modes[] = {{"plain", Mode::Plain}, {"stems", Mode::Stems}, {"rate48k", Mode::Rate48k}};
    for (const auto& [label, mode] : modes)
        for (const Tune& t : tunes)
            benchmark::RegisterBenchmark((std::string("voice/") + label + "/" + t.label).c_str(), renderThrough, t.path,
                                         t.song, mode)
                ->Unit(benchmark::kMillisecond);
    // Removes the benchmark library's own flags from argv and must precede the run, since the
    // filter and output options are read here. Tune files are opened only when their benchmark
    // runs.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
