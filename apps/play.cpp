// SPDX-License-Identifier: MIT
// velmo play: songs through the sound card. This thread renders each song a
// block at a time and queues it to the audio device, keeping half a second
// ahead, so the device's own thread never touches a player. The songs follow
// each other without a gap: while one plays, the next is opened, its length
// found and its start sought on a thread of its own (each song has a player
// of its own), and its first block is queued right behind the last one's.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "audio_device.h"
#include "commands.h"
#include "play_interactive.h"
#include "play_order.h"
#include "signals.h"
#include "song.h"
#include "timetext.h"

constexpr size_t kBlockFrames = 2048;

struct Speaker {
    SDL_AudioDeviceID device;
    bool failed;
};

static bool openSpeaker(Speaker& speaker, int rate, const std::string& name) {
    if (speaker.device) return true;
    if (speaker.failed) return false;
    speaker.device = audio_OpenDevice(rate, name);
    speaker.failed = speaker.device == 0;
    return !speaker.failed;
}

// One song, opened and ready to play from its start position.
struct Track {
    std::string path;
    SongStream stream;
};

// The songs to play, in order: (file, song) pairs found one file at a time.
// With --shuffle the files come in a random order, with --repeat again and
// again (in a new order each pass), as long as a pass plays a song.
class Playlist {
public:
    explicit Playlist(const PlayOptions& options) : options_(options), files_(options.files) {
        if (options_.shuffle) playOrder_Shuffle(files_);
    }

    // The next song that opens, or null when none is left; false through
    // `failed` when a file or song could not be played on the way.
    std::unique_ptr<Track> next(bool& failed) {
        while (!stopRequested) {
            if (songIndex_ == songs_.size()) {
                if (fileIndex_ == files_.size()) {
                    if (!options_.repeat || !openedInPass_) return nullptr;
                    fileIndex_ = 0;
                    openedInPass_ = false;
                    if (options_.shuffle) playOrder_Shuffle(files_);
                }
                path_ = files_[fileIndex_++];
                songIndex_ = 0;
                if (!choice_Songs(options_.choice, path_, songs_)) {
                    songs_.clear();
                    failed = true;
                    continue;
                }
            }
            auto track = std::make_unique<Track>();
            track->path = path_;
            if (!song_Open(track->stream, track->path, songs_[songIndex_++], options_.choice, options_.voices)) {
                failed = true;
                continue;
            }
            openedInPass_ = true;
            return track;
        }
        return nullptr;
    }

private:
    const PlayOptions& options_;
    std::vector<std::string> files_;
    bool openedInPass_ = false;
    size_t fileIndex_ = 0;
    std::string path_;
    std::vector<int32_t> songs_;
    size_t songIndex_ = 0;
};

// What the status line shows for a song whose blocks are in the queue.
struct Queued {
    std::string path;
    int32_t song, songCount;
    uint64_t firstByte;  // where its sound begins in everything queued
    int64_t firstMs;     // and where within the song that is
    double seconds;
};

static void drawStatus(bool shown, const Queued& q, double elapsed) {
    if (!shown) return;
    std::fprintf(stderr, "\r%s  song %d/%d  %s / %s ", q.path.c_str(), q.song, q.songCount,
                 time_Format(elapsed).c_str(), time_Format(q.seconds).c_str());
    std::fflush(stderr);
}

int command_Play(const PlayOptions& options) {
    // At a terminal the keys take over: voices, pause, songs back and forth.
    if (playInteractive_Wanted(options)) return playInteractive(options);
    Speaker speaker{0, false};
    const int rate = options.voices.rate;
    // How far ahead of the speaker rendering runs; playing starts once this much is queued.
    const uint32_t aheadBytes = static_cast<uint32_t>(rate / 2) * 4;
    const bool showStatus = !options.quiet && isatty(STDERR_FILENO);
    bool failed = false;
    Playlist playlist(options);
    // The playlist is walked on one thread at a time: this one for the first
    // song, then the preparing thread for each next one.
    auto prepare = [&playlist](bool& anyFailed) { return playlist.next(anyFailed); };
    bool preparedFailed = false;
    std::unique_ptr<Track> current = prepare(failed);
    if (current && !openSpeaker(speaker, rate, options.device)) {
        current.reset();
        failed = true;
    }
    std::future<std::unique_ptr<Track>> upcoming;
    if (current) upcoming = std::async(std::launch::async, prepare, std::ref(preparedFailed));

    std::vector<int16_t> block(static_cast<size_t>(kBlockFrames) * 2);
    std::deque<Queued> queued;  // songs not yet heard to their end, the one heard first
    uint64_t queuedBytes = 0;
    bool playing = false, shownAny = false;
    uint32_t lastDraw = 0;
    SDL_AudioDeviceID device = speaker.device;
    auto enqueue = [&](Track& t) {
        const SongStream& s = t.stream;
        queued.push_back({t.path, s.song + 1, s.session.songCount, queuedBytes, s.startMs, song_Seconds(s)});
    };
    if (current) enqueue(*current);
    while (!stopRequested && (current || !queued.empty())) {
        const uint32_t waiting = SDL_GetQueuedAudioSize(device);
        if (current && waiting < aheadBytes) {
            const size_t frames = song_Next(current->stream, block.data(), nullptr, kBlockFrames);
            if (frames == 0) {
                // The next song's first block goes right behind this one's last.
                current = upcoming.get();
                if (current) {
                    enqueue(*current);
                    upcoming = std::async(std::launch::async, prepare, std::ref(preparedFailed));
                }
                continue;
            }
            const uint32_t bytes = static_cast<uint32_t>(frames) * 4;
            audio_Scale(block.data(), frames * 2, options.gain);
            if (SDL_QueueAudio(device, block.data(), bytes) != 0) {
                report_Error(current->path, std::string("cannot play: ") + SDL_GetError());
                failed = true;
                break;
            }
            queuedBytes += bytes;
            continue;
        }
        if (!playing) {
            SDL_PauseAudioDevice(device, 0);
            playing = true;
        }
        const uint64_t heard = queuedBytes - waiting;
        // A song heard to its end gets its last status line.
        while (!queued.empty() && (queued.size() > 1 ? heard >= queued[1].firstByte : !current && waiting == 0)) {
            drawStatus(showStatus, queued.front(), queued.front().seconds);
            if (showStatus) std::fputc('\n', stderr);
            queued.pop_front();
        }
        if (queued.empty()) break;
        const uint32_t now = SDL_GetTicks();
        if (now - lastDraw >= 200) {
            lastDraw = now;
            const Queued& q = queued.front();
            const double at = static_cast<double>((heard - q.firstByte) / 4) / rate + static_cast<double>(q.firstMs) / 1000;
            drawStatus(showStatus, q, at);
            shownAny = true;
        }
        SDL_Delay(5);
    }
    if (upcoming.valid()) upcoming.wait();
    if (device) {
        if (stopRequested || failed) {
            SDL_ClearQueuedAudio(device);
            if (showStatus && shownAny && !queued.empty()) std::fputc('\n', stderr);
        } else {
            // The device still holds its last buffer when the queue runs empty.
            SDL_Delay(100);
        }
        SDL_PauseAudioDevice(device, 1);
        SDL_CloseAudioDevice(device);
        SDL_Quit();
    }
    // Ctrl-C is how playback is meant to stop: it is not a failure.
    return failed || preparedFailed ? 1 : 0;
}
