// SPDX-License-Identifier: MIT
// velmo bench: render speed as a multiple of real time, and peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "signals.h"
#include "song.h"
#include "timetext.h"

// Renders one song of each file into a scratch buffer, discards the sound and compares the time it
// lasts with the time it took. The clock starts after the song is opened, so loading is not
// counted. A file that fails sets the exit status to 1 and the rest still run. A stop request ends
// the render loop, then the file loop, and skips the totals.
int command_Bench(const BenchOptions& options) {
    int status = 0;
    size_t measured = 0;
    double audioTotal = 0, wallTotal = 0;
    // The host's usual block: 60 ms of sound.
    static int16_t block[10584 / 2];
    const VoiceChoice output;  // as render writes it by default
    for (const std::string& path : options.files) {
        if (stopRequested) break;
        std::vector<int32_t> songs;
        SongStream stream;
        if (!choice_Songs(options.choice, path, songs) || !song_Open(stream, path, songs[0], options.choice, output)) {
            status = 1;
            continue;
        }
        size_t frames = 0;
        auto start = std::chrono::steady_clock::now();
        // `block` holds 10584 bytes, and a stereo 16-bit frame takes 4, so each call asks for up
        // to 2646 frames.
        for (size_t n; !stopRequested && (n = song_Next(stream, block, nullptr, sizeof block / 4)) > 0;) frames += n;
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double audio = static_cast<double>(frames) / stream.rate;
        ++measured;
        audioTotal += audio;
        wallTotal += wall;
        std::printf("%s: %s of sound in %.3f s: %.1fx real time\n", path.c_str(), time_Format(audio).c_str(), wall,
                    wall > 0 ? audio / wall : 0.0);
    }
    if (stopRequested) return signals_ExitStatus();
    if (measured == 0) return status;
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    if (measured > 1)
        std::printf("total: %s of sound in %.3f s: %.1fx real time\n", time_Format(audioTotal).c_str(), wallTotal,
                    wallTotal > 0 ? audioTotal / wallTotal : 0.0);
    // Linux gives ru_maxrss in KiB, hence one division by 1024. The peak covers the whole process,
    // not a single file.
    std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return status;
}
