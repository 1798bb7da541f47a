// SPDX-License-Identifier: MIT
// Players in different threads at the same time: each renders exactly what it
// renders alone.
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "api_support.h"

namespace {

struct Job {
    std::string name;
    Bytes bytes;
    std::string path;  // empty for a tune that lives only in memory
    int song;
};

// Opens from the file when there is one and `fromFile` asks for it, else
// from memory; selects the song and renders.
Pcm play(const Job& job, size_t frames, bool fromFile, size_t block) {
    velmo_status status = VELMO_ERROR_ARGUMENT;
    Player p(fromFile && !job.path.empty() ? velmo_open_file(job.path.c_str(), &status)
                                           : velmo_open_memory(job.bytes.data(), job.bytes.size(), &status));
    if (!p || status != VELMO_OK || velmo_select_song(p.get(), job.song) != VELMO_OK) return {};
    Pcm out(2 * frames);
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(block, frames - done);
        if (velmo_render(p.get(), out.data() + 2 * done, n) != n) return {};
        done += n;
    }
    return out;
}

Job bundled(const char* file, int song) {
    const std::string path = bundledTune(file);
    return {std::string(file) + " song " + std::to_string(song), readFileBytes(path), path, song};
}

std::vector<Job> allJobs() {
    return {
        bundled("demo.qem", 0),
        bundled("demo.qem", 1),
        bundled("stereo.qem", 0),
        {"tone", toneTune(), "", 0},
        {"sweeps song 0", songsTune(), "", 0},
        {"sweeps song 1", songsTune(), "", 1},
        {"sweeps song 2", songsTune(), "", 2},
        {"stereo fastplay", stereoTune(), "", 0},
    };
}

}  // namespace

TEST(ApiThreads, TwoPlayersAtOnceRenderWhatEachRendersAlone) {
    constexpr size_t kFrames = 20 * kFramesPerSecond;
    const Job jobs[2] = {bundled("demo.qem", 1), bundled("stereo.qem", 0)};
    Pcm alone[2];
    for (int i = 0; i < 2; ++i) {
        alone[i] = play(jobs[i], kFrames, true, 735);
        ASSERT_EQ(alone[i].size(), 2 * kFrames) << jobs[i].name;
        EXPECT_FALSE(isSilent(alone[i])) << jobs[i].name;
    }
    EXPECT_NE(alone[0], alone[1]);

    Pcm together[2];
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            together[i] = play(jobs[i], kFrames, true, 735);
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(together[i].size(), alone[i].size()) << jobs[i].name;
        EXPECT_TRUE(together[i] == alone[i]) << jobs[i].name << ": " << std::hex << hashOf(together[i]) << " vs "
                                             << hashOf(alone[i]) << std::dec << ", first difference at frame "
                                             << firstDifference(together[i], alone[i]);
    }
}

TEST(ApiThreads, ManyPlayersInEightThreads) {
    constexpr int kThreads = 8;
    constexpr int kRendersPerThread = 50;
    constexpr size_t kFrames = kFramesPerSecond;
    const std::vector<Job> jobs = allJobs();

    std::vector<Pcm> reference;
    for (const auto& job : jobs) {
        reference.push_back(play(job, kFrames, false, 735));
        ASSERT_EQ(reference.back().size(), 2 * kFrames) << job.name;
        EXPECT_FALSE(isSilent(reference.back())) << job.name;
    }
    // Every job sounds different, so a player that rendered another job's
    // tune or song would be caught.
    for (size_t i = 0; i < jobs.size(); ++i)
        for (size_t j = i + 1; j < jobs.size(); ++j)
            EXPECT_NE(reference[i], reference[j]) << jobs[i].name << " / " << jobs[j].name;

    // Each thread writes only its own list of failures; they are read after
    // the joins.
    std::vector<std::vector<std::string>> failures(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kRendersPerThread; ++i) {
                const size_t which = static_cast<size_t>(t * 3 + i) % jobs.size();
                // Blocks of different sizes give the same bytes, so they vary too.
                const size_t block = (i % 3 == 0) ? 735 : (i % 3 == 1) ? 4096 : 1000;
                const Pcm got = play(jobs[which], kFrames, i % 2 == 0, block);
                if (got != reference[which])
                    failures[t].push_back("render " + std::to_string(i) + " of " + jobs[which].name + ": " +
                                          (got.empty() ? "failed" :
                                           "first difference at frame " +
                                               std::to_string(firstDifference(got, reference[which]))));
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
        for (const auto& f : failures[t]) ADD_FAILURE() << "thread " << t << ", " << f;
}
