// SPDX-License-Identifier: MIT
// A soak run of the C interface: many players opened, played, moved and
// closed in many threads at once, over a folder of tune files (the fuzz
// corpus), with the process's resident memory read along the way. Built in
// every preset, run by scripts/soak.sh (not by ctest): under the address
// sanitizer it shows leaks and misuse, under the thread sanitizer races,
// and the memory figures show whether anything grows with the cycles.
//
// Usage: velmo_soak [--cycles N] [--threads N] DIR...
//
// Every cycle opens one file from memory (in turn; a file that does not open
// counts as a cycle too), plays a song with an end for some frames in
// requests of varying size, through the 16-bit, float and per-voice entries,
// at 44100 Hz or another rate, in either output stage, seeks within the song,
// renders again and closes. Exits 1 when a promise the checks below look at
// is broken, or when the memory at the end exceeds the memory at the middle
// by more than a quarter and 16 MiB.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velmo/velmo.h"

namespace {

using Bytes = std::vector<uint8_t>;

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::vector<Bytes> readFolder(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::vector<Bytes> files;
    for (const std::string& name : names) {
        std::ifstream in(name, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

struct Counts {
    std::atomic<long> opened{0}, refused{0}, frames{0}, failures{0};
};

// A small generator per cycle, so that a cycle does the same whatever the
// thread that runs it.
struct Draw {
    uint32_t state;
    uint32_t next(uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    }
};

void fail(Counts& counts, long cycle, const char* what) {
    counts.failures.fetch_add(1);
    fprintf(stderr, "cycle %ld: %s\n", cycle, what);
}

void runCycle(const std::vector<Bytes>& tunes, long cycle, Counts& counts) {
    static const int kRates[] = {44100, 44100, 48000, 22050};
    const Bytes& tune = tunes[size_t(cycle) % tunes.size()];
    Draw draw{uint32_t(cycle) * 2654435761u};
    velmo_status status;
    velmo_player* p = velmo_open_memory(tune.data(), tune.size(), &status);
    if (!p) {
        counts.refused.fetch_add(1);
        return;
    }
    counts.opened.fetch_add(1);
    const velmo_info* info = velmo_get_info(p);
    const int rate = kRates[draw.next(4)];
    if (velmo_set_output_rate(p, rate) != VELMO_OK) fail(counts, cycle, "a rate was refused");
    if (velmo_set_output_stage(p, velmo_output_stage(draw.next(2))) != VELMO_OK) fail(counts, cycle, "a stage was refused");
    velmo_play_options options{};
    options.length_ms = 1500 + draw.next(1500);
    options.fade_ms = draw.next(2) ? 500 : VELMO_NO_FADE;
    if (velmo_play_song(p, int(draw.next(uint32_t(info->songs))), &options) != VELMO_OK)
        fail(counts, cycle, "a song of the tune did not play");

    std::vector<int16_t> mix(2 * 4096);
    std::vector<float> mixFloat(2 * 4096);
    std::vector<std::vector<int16_t>> voices(VELMO_MAX_VOICES, std::vector<int16_t>(2 * 4096));
    int16_t* voicePtrs[VELMO_MAX_VOICES];
    for (int v = 0; v < VELMO_MAX_VOICES; ++v) voicePtrs[v] = voices[v].data();
    auto renderSome = [&](int requests) {
        for (int r = 0; r < requests; ++r) {
            const size_t frames = 1 + draw.next(4096);
            size_t got = 0;
            switch (draw.next(3)) {
                case 0: got = velmo_render(p, mix.data(), frames); break;
                case 1: got = velmo_render_float(p, mixFloat.data(), frames); break;
                default: got = velmo_render_voices(p, mix.data(), voicePtrs, frames); break;
            }
            if (got > frames) fail(counts, cycle, "a render returned more than asked");
            counts.frames.fetch_add(long(got));
        }
    };
    renderSome(2);
    const int64_t ms = draw.next(3200);
    if (velmo_seek(p, ms) != VELMO_OK) fail(counts, cycle, "a seek failed");
    if (ms < options.length_ms && rate == 44100 && velmo_tell(p) != ms) fail(counts, cycle, "tell is not the position sought");
    renderSome(2);
    velmo_close(p);
}

}  // namespace

int main(int argc, char** argv) {
    long cycles = 10000;
    int threads = 15;
    std::vector<Bytes> tunes;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--cycles") && i + 1 < argc) {
            cycles = atol(argv[++i]);
        } else if (!strcmp(argv[i], "--threads") && i + 1 < argc) {
            threads = atoi(argv[++i]);
        } else {
            std::vector<Bytes> more = readFolder(argv[i]);
            tunes.insert(tunes.end(), more.begin(), more.end());
        }
    }
    if (tunes.empty() || cycles < 1 || threads < 1) {
        fprintf(stderr, "usage: velmo_soak [--cycles N] [--threads N] DIR...\n");
        return 2;
    }

    Counts counts;
    std::atomic<long> next{0};
    std::mutex report;
    long checkpoints[11] = {};
    checkpoints[0] = residentKiB();
    printf("velmo_soak: %ld cycles on %d threads over %zu files\n", cycles, threads, tunes.size());
    printf("resident memory at start: %ld KiB\n", checkpoints[0]);
    fflush(stdout);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (long cycle; (cycle = next.fetch_add(1)) < cycles;) {
                runCycle(tunes, cycle, counts);
                const long done = cycle + 1;
                if (done * 10 / cycles != cycle * 10 / cycles) {  // a tenth completed
                    std::lock_guard<std::mutex> lock(report);
                    const long tenth = done * 10 / cycles;
                    if (checkpoints[tenth] == 0) checkpoints[tenth] = residentKiB();
                }
            }
        });
    for (std::thread& w : workers) w.join();
    const long end = residentKiB();
    printf("resident memory by tenths of the cycles (KiB):");
    for (long kib : checkpoints) printf(" %ld", kib);
    printf("\nresident memory at end: %ld KiB\n", end);
    printf("players opened: %ld, files refused: %ld, frames rendered: %ld, failures: %ld\n", counts.opened.load(),
           counts.refused.load(), counts.frames.load(), counts.failures.load());
    const long middle = checkpoints[5] ? checkpoints[5] : checkpoints[0];
    const bool grew = end > middle + middle / 4 + 16 * 1024;
    if (grew) printf("resident memory grew from %ld KiB at the middle to %ld KiB\n", middle, end);
    return counts.failures.load() != 0 || grew ? 1 : 0;
}
