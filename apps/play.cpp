// velmo play: songs through the sound card. This thread renders each song a
// block at a time and queues it to the audio device, keeping half a second
// ahead, so the device's own thread never touches the player.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "session.h"
#include "signals.h"
#include "timetext.h"

constexpr int32_t kBlockFrames = 2048;
// How far ahead of the speaker rendering runs; playing starts once this much is queued.
constexpr uint32_t kAheadBytes = kSampleRate / 2 * 4;

struct Speaker {
    SDL_AudioDeviceID device;
    bool failed;
};

static bool openSpeaker(Speaker& speaker) {
    if (speaker.device) return true;
    if (speaker.failed) return false;
    speaker.failed = true;
    // Ctrl-C is ours: it ends playback cleanly rather than through SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        report_Error("audio", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    speaker.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (speaker.device == 0) {
        report_Error("audio", std::string("cannot open the sound device: ") + SDL_GetError());
        SDL_Quit();
        return false;
    }
    speaker.failed = false;
    return true;
}

static void drawStatus(bool shown, const std::string& file, int32_t song, int32_t songs, double elapsed, double total) {
    if (!shown) return;
    std::fprintf(stderr, "\r%s  song %d/%d  %s / %s ", file.c_str(), song, songs, time_Format(elapsed).c_str(),
                 time_Format(total).c_str());
    std::fflush(stderr);
}

// Plays one song; returns 0, 1 on failure.
static int playSong(Speaker& speaker, const PlayOptions& options, const std::string& path, int32_t song,
                    bool showStatus) {
    Session session;
    PcmStream stream;
    double seconds = 0;
    if (!choice_OpenStream(options.choice, path, song, session, stream, seconds)) return 1;
    if (!openSpeaker(speaker)) return 1;
    SDL_AudioDeviceID device = speaker.device;
    int32_t songCount = session.facts.songCount;
    seconds = static_cast<double>(stream.totalFrames) / kSampleRate;
    std::vector<int16_t> block(static_cast<size_t>(kBlockFrames) * 2);
    uint64_t queuedBytes = 0;
    bool ended = false, playing = false;
    uint32_t lastDraw = 0;
    while (!stopRequested) {
        uint32_t waiting = SDL_GetQueuedAudioSize(device);
        if (waiting < kAheadBytes && !ended) {
            int32_t frames = pcm_Next(stream, block.data(), kBlockFrames);
            if (frames == 0) {
                ended = true;
                continue;
            }
            uint32_t bytes = static_cast<uint32_t>(frames) * 4;
            if (SDL_QueueAudio(device, block.data(), bytes) != 0) {
                report_Error(path, std::string("cannot play: ") + SDL_GetError());
                return 1;
            }
            queuedBytes += bytes;
            continue;
        }
        if (!playing) {
            SDL_PauseAudioDevice(device, 0);
            playing = true;
        }
        if (waiting == 0 && ended) break;
        uint32_t now = SDL_GetTicks();
        if (now - lastDraw >= 200) {
            lastDraw = now;
            double heard = static_cast<double>(queuedBytes - waiting) / 4 / kSampleRate;
            drawStatus(showStatus, path, song + 1, songCount, heard, seconds);
        }
        SDL_Delay(5);
    }
    if (stopRequested) {
        SDL_ClearQueuedAudio(device);
    } else {
        drawStatus(showStatus, path, song + 1, songCount, seconds, seconds);
        // The device still holds its last buffer when the queue runs empty.
        SDL_Delay(100);
    }
    SDL_PauseAudioDevice(device, 1);
    if (showStatus) report_Text("\n");
    return 0;
}

int command_Play(const PlayOptions& options) {
    Speaker speaker{0, false};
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
            if (playSong(speaker, options, path, songs[i], showStatus) != 0) status = 1;
        if (speaker.failed) break;
    }
    if (speaker.device) {
        SDL_CloseAudioDevice(speaker.device);
        SDL_Quit();
    }
    // Ctrl-C is how playback is meant to stop: it is not a failure.
    return status;
}
