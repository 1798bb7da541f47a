// SPDX-License-Identifier: MIT
// The time entries in several threads at once: each player detects, seeks
// and renders exactly what it does alone.
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "api_support.h"

namespace {

// One song's results, gathered by run from a player of its own. The test first runs three songs
// one after another, then six threads run them again together, two threads to a song. Each
// thread's outcome must equal the one its song gave in the first pass.
struct Outcome {
    velmo_detection detection{};
    velmo_length length{};
    Pcm afterSeeks;
};

// Detects the song, finds its default length, then seeks about in it and
// renders a little after each seek.
Outcome run(const std::string& path, int song) {
    Outcome o;
    Player p = openPath(path);
    // A failed open or selection returns an outcome without samples, which the test's size check
    // catches.
    if (!p || velmo_select_song(p.get(), song) != VELMO_OK) return o;
    EXPECT_EQ(velmo_detect_length(p.get(), song, 0, &o.detection), VELMO_OK);
    EXPECT_EQ(velmo_song_length(p.get(), song, nullptr, &o.length), VELMO_OK);
    for (int64_t ms : {20000, 3000, 31000, 0, 12345}) {
        EXPECT_EQ(velmo_seek(p.get(), ms), VELMO_OK);
        const Pcm part = renderFrames(p.get(), 2000);
        o.afterSeeks.insert(o.afterSeeks.end(), part.begin(), part.end());
    }
    return o;
}

TEST(ApiTime, DetectSeekAndRenderInThreads) {
    const struct {
        const char* file;
        int song;
    } songs[] = {{"demo.qem", 0}, {"demo.qem", 1}, {"stereo.qem", 0}};
    std::vector<Outcome> alone;
    for (const auto& s : songs) alone.push_back(run(bundledTune(s.file), s.song));
    constexpr int kThreads = 6;
    // Sized before the threads start, so each writes only its own element and needs no lock; the
    // joins come before the reading.
    std::vector<Outcome> together(kThreads);
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Holds each thread until all six have arrived, so that the runs overlap.
            go.arrive_and_wait();
            together[size_t(t)] = run(bundledTune(songs[t % 3].file), songs[t % 3].song);
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        const Outcome& a = alone[size_t(t % 3)];
        const Outcome& b = together[size_t(t)];
        EXPECT_EQ(b.detection.kind, VELMO_DETECT_LOOP);
        EXPECT_EQ(b.detection.loop_start_periods, a.detection.loop_start_periods);
        EXPECT_EQ(b.detection.loop_periods, a.detection.loop_periods);
        EXPECT_EQ(b.length.length_ms, a.length.length_ms);
        // Five seeks of 2000 stereo frames make 20000 samples. Without this check two failed runs
        // would compare equal, both being empty.
        ASSERT_EQ(b.afterSeeks.size(), 5u * 2 * 2000);
        EXPECT_TRUE(b.afterSeeks == a.afterSeeks);
    }
}

}  // namespace
