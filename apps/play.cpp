// velmo play: songs through the sound card. Each song is rendered in a child
// process (isolate.h) that sends its PCM down a pipe; this process queues it
// to the audio device, so the device's own thread never touches the engine.
#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "isolate.h"
#include "session.h"
#include "signals.h"
#include "timetext.h"

constexpr int32_t kBlockFrames = 2048;
// How far ahead of the speaker rendering runs; playing starts once this much is queued.
constexpr uint32_t kAheadBytes = kSampleRate / 2 * 4;

// Sent through the pipe as raw bytes, so it has no padding.
struct SongHeader {
    int64_t songCount;
    int64_t totalFrames;
};
static_assert(sizeof(SongHeader) == 16);

static bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR && !stopRequested) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The child: header, then the song's PCM, down the pipe.
static int renderToPipe(const PlayOptions& options, const std::string& path, int32_t song, int fd) {
    Session session;
    PcmStream stream;
    double seconds = 0;
    if (!choice_OpenStream(options.choice, path, song, session, stream, seconds)) return 1;
    SongHeader header{session.facts.songCount, stream.totalFrames};
    if (!writeAll(fd, &header, sizeof header)) return 1;
    static int16_t block[kBlockFrames * 2];
    for (int32_t frames; !stopRequested && (frames = pcm_Next(stream, block, kBlockFrames)) > 0;)
        if (!writeAll(fd, block, static_cast<size_t>(frames) * 4)) break;
    return stopRequested ? signals_ExitStatus() : 0;
}

static size_t readSome(int fd, void* into, size_t size, bool whole) {
    char* p = static_cast<char*>(into);
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR && !stopRequested) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
        if (!whole) break;
    }
    return got;
}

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

// Feeds one song from the pipe to the device; returns 0, 1 on failure.
static int feedSong(Speaker& speaker, int fd, const std::string& path, int32_t song, bool showStatus) {
    SongHeader header;
    if (readSome(fd, &header, sizeof header, true) != sizeof header) return 1;
    if (!openSpeaker(speaker)) return 1;
    SDL_AudioDeviceID device = speaker.device;
    double seconds = static_cast<double>(header.totalFrames) / kSampleRate;
    static char block[kBlockFrames * 4];
    uint64_t queuedBytes = 0;
    bool ended = false, playing = false;
    uint32_t lastDraw = 0;
    while (!stopRequested) {
        uint32_t waiting = SDL_GetQueuedAudioSize(device);
        if (waiting < kAheadBytes && !ended) {
            size_t got = readSome(fd, block, sizeof block, false);
            if (got == 0) {
                ended = true;
                continue;
            }
            if (SDL_QueueAudio(device, block, static_cast<uint32_t>(got)) != 0) {
                report_Error(path, std::string("cannot play: ") + SDL_GetError());
                return 1;
            }
            queuedBytes += got;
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
            drawStatus(showStatus, path, song + 1, static_cast<int32_t>(header.songCount), heard, seconds);
        }
        SDL_Delay(5);
    }
    if (stopRequested) {
        SDL_ClearQueuedAudio(device);
    } else {
        drawStatus(showStatus, path, song + 1, static_cast<int32_t>(header.songCount), seconds, seconds);
        // The device still holds its last buffer when the queue runs empty.
        SDL_Delay(100);
    }
    SDL_PauseAudioDevice(device, 1);
    if (showStatus) std::fprintf(stderr, "\n");
    return 0;
}

static int playSong(Speaker& speaker, const PlayOptions& options, const std::string& path, int32_t song,
                    bool showStatus) {
    int fds[2];
    if (pipe(fds) != 0) {
        report_Error("pipe", "cannot start a worker process");
        return 1;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int status = renderToPipe(options, path, song, fds[1]);
        std::fflush(nullptr);
        _exit(status);
    }
    close(fds[1]);
    int status = pid < 0 ? 1 : feedSong(speaker, fds[0], path, song, showStatus);
    // Closing the pipe ends a child that is still rendering.
    close(fds[0]);
    if (pid > 0) {
        int childResult = isolate_Wait(pid, path);
        if (status == 0 && childResult != 0 && !stopRequested) status = 1;
    }
    return status;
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
