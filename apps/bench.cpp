// velmo bench: render speed as a multiple of real time, and peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "session.h"
#include "signals.h"
#include "timetext.h"

int command_Bench(const BenchOptions& options) {
    int status = 0;
    size_t measured = 0;
    double audioTotal = 0, wallTotal = 0;
    // The host's usual block: 60 ms of sound.
    static int16_t block[10584 / 2];
    for (const std::string& path : options.files) {
        if (stopRequested) break;
        std::vector<int32_t> songs;
        Session session;
        PcmStream stream;
        double seconds = 0;
        if (!choice_Songs(options.choice, path, songs) ||
            !choice_OpenStream(options.choice, path, songs[0], session, stream, seconds)) {
            status = 1;
            continue;
        }
        auto start = std::chrono::steady_clock::now();
        while (!stopRequested && pcm_Next(stream, block, static_cast<int32_t>(sizeof block / 4)) > 0) {
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double audio = static_cast<double>(stream.doneFrames) / kSampleRate;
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
    std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return status;
}
