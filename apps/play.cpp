// velmo play: a song through the sound card. The engine renders on this
// thread and the samples are queued to the audio device, so the device's own
// thread never touches the engine.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "session.h"
#include "signals.h"
#include "timespec.h"

constexpr int32_t kBlockFrames = 2048;
// How far ahead of the speaker rendering runs, and how much is queued before playing starts.
constexpr uint32_t kAheadBytes = kSampleRate / 2 * 4;

static void drawStatus(bool shown, const std::string& file, int32_t song, int32_t songs, double elapsed, double total) {
    if (!shown) return;
    std::fprintf(stderr, "\r%s  song %d/%d  %s / %s ", file.c_str(), song, songs, time_Format(elapsed).c_str(),
                 time_Format(total).c_str());
    std::fflush(stderr);
}

static int playSong(SDL_AudioDeviceID device, const PlayOptions& options, const std::string& path, int32_t song,
                    bool showStatus) {
    Session session;
    PcmStream stream;
    double seconds = 0;
    if (!choice_OpenStream(options.choice, path, song, session, stream, seconds)) return 1;
    static int16_t block[kBlockFrames * 2];
    uint64_t queuedBytes = 0;
    bool playing = false;
    uint32_t lastDraw = 0;
    while (!stopRequested) {
        uint32_t waiting = SDL_GetQueuedAudioSize(device);
        if (waiting < kAheadBytes && stream.doneFrames < stream.totalFrames) {
            int32_t frames = pcm_Next(stream, block, kBlockFrames);
            if (SDL_QueueAudio(device, block, static_cast<uint32_t>(frames) * 4u) != 0) {
                report_Error(path, std::string("cannot play: ") + SDL_GetError());
                return 1;
            }
            queuedBytes += static_cast<uint64_t>(frames) * 4u;
            continue;
        }
        if (!playing) {
            SDL_PauseAudioDevice(device, 0);
            playing = true;
        }
        if (waiting == 0 && stream.doneFrames >= stream.totalFrames) break;
        uint32_t now = SDL_GetTicks();
        if (now - lastDraw >= 200) {
            lastDraw = now;
            double heard = static_cast<double>(queuedBytes - waiting) / 4 / kSampleRate;
            drawStatus(showStatus, path, song + 1, session.facts.songCount, heard, seconds);
        }
        SDL_Delay(5);
    }
    if (stopRequested) {
        SDL_ClearQueuedAudio(device);
    } else {
        drawStatus(showStatus, path, song + 1, session.facts.songCount, seconds, seconds);
        // The device still holds its last buffer when the queue runs empty.
        SDL_Delay(100);
    }
    if (showStatus) std::fprintf(stderr, "\n");
    return 0;
}

int command_Play(const PlayOptions& options) {
    // Ctrl-C is ours: it ends playback cleanly rather than through SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        report_Error("audio", SDL_GetError());
        return 1;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        report_Error("audio", std::string("cannot open the sound device: ") + SDL_GetError());
        SDL_Quit();
        return 1;
    }
    bool showStatus = !options.quiet && isatty(STDERR_FILENO);
    int status = 0;
    for (const std::string& path : options.files) {
        if (stopRequested) break;
        std::vector<int32_t> songs;
        if (!choice_Songs(options.choice, path, songs)) {
            status = 1;
            continue;
        }
        for (size_t i = 0; i < songs.size() && !stopRequested; ++i)
            if (playSong(device, options, path, songs[i], showStatus) != 0) status = 1;
        SDL_PauseAudioDevice(device, 1);
    }
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    // Ctrl-C is how playback is meant to stop: it is not a failure.
    return status;
}
