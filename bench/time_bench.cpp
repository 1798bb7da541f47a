// SPDX-License-Identifier: MIT
// Song time through the C interface: loop detection over a whole song, and
// seeking to 3:00 forward from the start and backward once the snapshots
// along the way exist.
//
//   time/detect/<tune>        one velmo_detect_length from the song's start
//                             (ms per detection; xRealTime is the song time
//                             played per second)
//   time/render/<tune>        rendering the same stretch through velmo_render,
//                             for the detection's overhead
//   time/seek_3min/<tune>     a fresh player's velmo_seek to 3:00
//   time/seek_3min_detected/  the same after a detection of the song
//   time/seek_back/<tune>     from 3:00 back to points 0:01 to 2:59, snapshots
//                             made on the way forward
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "velmo/velmo.h"

namespace {

struct Song {
    std::string label, path;
    int song;
};

velmo_player* openSong(benchmark::State& state, const Song& s) {
    velmo_status status;
    velmo_player* p = velmo_open_file(s.path.c_str(), &status);
    if (!p) {
        state.SkipWithError((s.path + ": " + velmo_status_text(status)).c_str());
        return nullptr;
    }
    velmo_select_song(p, s.song);
    return p;
}

void reportSongTime(benchmark::State& state, double songSecondsPerIteration) {
    state.counters["xRealTime"] =
        benchmark::Counter(songSecondsPerIteration * double(state.iterations()), benchmark::Counter::kIsRate);
}

void detect(benchmark::State& state, const Song& s) {
    velmo_player* p = openSong(state, s);
    if (!p) return;
    velmo_detection d{};
    for (auto _ : state) {
        // A new time line each time, so that no snapshot of an earlier round
        // is offered to.
        state.PauseTiming();
        velmo_select_song(p, s.song);
        state.ResumeTiming();
        velmo_detect_length(p, s.song, 0, &d);
    }
    state.counters["searchedSeconds"] = double(d.searched_ms) / 1000;
    state.counters["loopPeriods"] = d.loop_periods;
    reportSongTime(state, double(d.searched_ms) / 1000);
    velmo_close(p);
}

void render(benchmark::State& state, const Song& s, double seconds) {
    std::vector<int16_t> buffer(2 * 44100);
    const size_t frames = size_t(seconds * 44100);
    for (auto _ : state) {
        state.PauseTiming();
        velmo_player* p = openSong(state, s);
        state.ResumeTiming();
        if (!p) return;
        for (size_t done = 0; done < frames; done += 44100) velmo_render(p, buffer.data(), 44100);
        state.PauseTiming();
        velmo_close(p);
        state.ResumeTiming();
    }
    reportSongTime(state, double(frames) / 44100);
}

void seekThreeMinutes(benchmark::State& state, const Song& s, bool detectFirst) {
    for (auto _ : state) {
        state.PauseTiming();
        velmo_player* p = openSong(state, s);
        if (!p) return;
        if (detectFirst) {
            velmo_detection d;
            velmo_detect_length(p, s.song, 0, &d);
        }
        state.ResumeTiming();
        velmo_seek(p, 180000);
        state.PauseTiming();
        velmo_close(p);
        state.ResumeTiming();
    }
}

void seekBack(benchmark::State& state, const Song& s) {
    velmo_player* p = openSong(state, s);
    if (!p) return;
    velmo_seek(p, 180000);
    uint32_t x = 12345;
    for (auto _ : state) {
        state.PauseTiming();
        velmo_seek(p, 180000);
        x = x * 1103515245u + 12345u;
        const int64_t target = 1000 + int64_t(x >> 8) % 178000;
        state.ResumeTiming();
        velmo_seek(p, target);
    }
    velmo_close(p);
}

std::vector<Song> songs() {
    const std::string built = VELMO_BENCH_TUNES_DIR;
    const std::string bundled = VELMO_SOURCE_TUNES_DIR;
    std::vector<Song> out;
    for (const char* name : {"b_base64k", "b_joined", "b_highpass15k", "b_noise9", "b_stereo", "c_tune", "d_tune",
                             "s_tune", "b_five_minutes"})
        out.push_back({name, built + "/" + name + ".qem", 0});
    out.push_back({"demo", bundled + "/demo.qem", 0});
    out.push_back({"demo_song2", bundled + "/demo.qem", 1});
    out.push_back({"stereo", bundled + "/stereo.qem", 0});
    return out;
}

// Registered before main runs; velmo_bench's main runs every benchmark.
const bool registered = [] {
    for (const Song& s : songs()) {
        if (std::FILE* f = std::fopen(s.path.c_str(), "rb")) {
            std::fclose(f);
        } else {
            continue;
        }
        benchmark::RegisterBenchmark(("time/detect/" + s.label).c_str(), detect, s)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("time/seek_3min/" + s.label).c_str(), seekThreeMinutes, s, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("time/seek_back/" + s.label).c_str(), seekBack, s)
            ->Unit(benchmark::kMillisecond);
    }
    const Song five{"b_five_minutes", std::string(VELMO_BENCH_TUNES_DIR) + "/b_five_minutes.qem", 0};
    benchmark::RegisterBenchmark("time/render/b_five_minutes", render, five, 303.0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("time/seek_3min_detected/b_five_minutes", seekThreeMinutes, five, true)
        ->Unit(benchmark::kMillisecond);
    const Song s{"s_tune", std::string(VELMO_BENCH_TUNES_DIR) + "/s_tune.qem", 0};
    benchmark::RegisterBenchmark("time/render/s_tune", render, s, 328.6)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
