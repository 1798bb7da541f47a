// SPDX-License-Identifier: MIT
// velmo play at a terminal: the keys of play_keys.h while the songs play.
// Songs play one at a time from a list that can be walked both ways; each
// block is rendered with every voice's own buffer, which gives the meters of
// the status line. Rendering keeps a fifth of a second ahead of the speaker,
// so that a key is heard soon after it is pressed.
#include "play_interactive.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "audio_device.h"
#include "play_keys.h"
#include "play_order.h"
#include "signals.h"
#include "song.h"
#include "timetext.h"

namespace {

constexpr size_t kBlockFrames = 1024;

struct Entry {
    std::string path;
    int32_t song;
};

// The levels of one queued block, for the meters when it is heard.
struct BlockLevels {
    uint64_t endByte;
    double levels[VELMO_MAX_VOICES];
};

bool openDevice(SDL_AudioDeviceID& device, int rate, const std::string& name) {
    device = audio_OpenDevice(rate, name);
    return device != 0;
}

void drawStatus(const Entry& e, int32_t songCount, double at, double total, const PlayControl& c,
                const double* levels) {
    std::fprintf(stderr, "\r%s  song %d/%d  %s / %s  %s%s%s \x1b[K", e.path.c_str(), e.song + 1, songCount,
                 time_Format(at).c_str(), time_Format(total).c_str(), meter_Text(levels, c.voiceCount, c.mask).c_str(),
                 c.soloMode ? "  solo" : "", c.paused ? "  paused" : "");
    std::fflush(stderr);
}

}  // namespace

bool playInteractive_Wanted(const PlayOptions& options) {
    return !options.quiet && isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

int playInteractive(const PlayOptions& options) {
    // The tunes that can play, each with its songs; with --shuffle in a
    // random order, a new one on each pass of --repeat.
    std::vector<std::pair<std::string, std::vector<int32_t>>> tunes;
    bool failed = false;
    for (const std::string& path : options.files) {
        std::vector<int32_t> songs;
        if (!choice_Songs(options.choice, path, songs)) {
            failed = true;
            continue;
        }
        tunes.push_back({path, songs});
    }
    std::vector<Entry> entries;
    auto listEntries = [&] {
        if (options.shuffle) playOrder_Shuffle(tunes);
        entries.clear();
        for (const auto& [path, songs] : tunes)
            for (int32_t s : songs) entries.push_back({path, s});
    };
    listEntries();
    if (entries.empty()) return failed ? 1 : 0;

    const int rate = options.voices.rate;
    SDL_AudioDeviceID device = 0;
    if (!openDevice(device, rate, options.device)) return 1;
    const uint32_t aheadBytes = static_cast<uint32_t>(rate / 5) * 4;
    RawTerminal terminal;
    report_Text(playKeys_Help() + "\n");

    PlayControl control;
    bool maskFromOptions = true;
    std::vector<int16_t> mix(2 * kBlockFrames);
    std::vector<std::vector<int16_t>> own(VELMO_MAX_VOICES, std::vector<int16_t>(2 * kBlockFrames));
    int16_t* voices[VELMO_MAX_VOICES];
    for (int v = 0; v < VELMO_MAX_VOICES; ++v) voices[v] = own[v].data();

    size_t index = 0;
    bool playedAny = false;
    while (index < entries.size() && !stopRequested && control.request != PlayControl::Request::Quit) {
        const Entry& entry = entries[index];
        SongStream stream;
        if (!song_Open(stream, entry.path, entry.song, options.choice, options.voices)) {
            failed = true;
            ++index;
            continue;
        }
        playedAny = true;
        velmo_player* const player = stream.session.player;
        control.voiceCount = velmo_voice_count(player);
        const uint32_t all = (1u << control.voiceCount) - 1;
        // The options' voices for the first song; then what the keys made,
        // as far as the next tune has those voices.
        if (maskFromOptions) control.mask = velmo_get_voice_mask(player);
        maskFromOptions = false;
        control.mask &= all;
        if (control.mask == 0 && !control.soloMode) control.mask = all;
        velmo_set_voice_mask(player, control.mask);
        control.request = PlayControl::Request::None;

        int64_t firstMs = stream.startMs;  // where the queued sound begins within the song
        std::deque<BlockLevels> blocks;
        double shown[VELMO_MAX_VOICES] = {};
        uint64_t queuedBytes = 0;
        bool ended = false;
        uint32_t lastDraw = 0;
        SDL_ClearQueuedAudio(device);
        SDL_PauseAudioDevice(device, control.paused ? 1 : 0);
        while (!stopRequested) {
            for (int key; (key = terminal.readKey()) != kKeyNone;) playKeys_Handle(control, key);
            if (control.maskChanged) {
                velmo_set_voice_mask(player, control.mask);
                control.maskChanged = false;
            }
            if (control.pauseChanged) {
                SDL_PauseAudioDevice(device, control.paused ? 1 : 0);
                control.pauseChanged = false;
            }
            if (control.request != PlayControl::Request::None) break;
            if (control.seekSeconds != 0) {
                // From where the listener is: what is queued is dropped, and
                // the song goes on from the new place, as a render of it from
                // its start would give it there.
                // A seek at or past the end leaves nothing to render: on to the next song.
                const uint64_t heardNow = queuedBytes - SDL_GetQueuedAudioSize(device);
                const int64_t at = static_cast<int64_t>(heardNow / 4) * 1000 / rate + firstMs;
                const int64_t target =
                    std::clamp<int64_t>(at + int64_t{control.seekSeconds} * 1000, 0, stream.end.length_ms);
                control.seekSeconds = 0;
                if (velmo_seek(player, target) != VELMO_OK) continue;
                stream.done = false;
                SDL_ClearQueuedAudio(device);
                queuedBytes = 0;
                blocks.clear();
                firstMs = song_PositionMs(stream);
                ended = false;
                continue;
            }
            const uint32_t waiting = SDL_GetQueuedAudioSize(device);
            if (!ended && waiting < aheadBytes) {
                const size_t frames = song_Next(stream, mix.data(), voices, kBlockFrames);
                if (frames == 0) {
                    ended = true;
                    continue;
                }
                const uint32_t bytes = static_cast<uint32_t>(frames) * 4;
                audio_Scale(mix.data(), frames * 2, options.gain);
                if (SDL_QueueAudio(device, mix.data(), bytes) != 0) {
                    report_Error(entry.path, std::string("cannot play: ") + SDL_GetError());
                    failed = true;
                    control.request = PlayControl::Request::Quit;
                    break;
                }
                queuedBytes += bytes;
                BlockLevels b{queuedBytes, {}};
                for (int v = 0; v < control.voiceCount; ++v)
                    b.levels[v] = meter_Level(voices[v], frames, v / 4);
                blocks.push_back(b);
                continue;
            }
            if (ended && waiting == 0) break;
            const uint64_t heard = queuedBytes - waiting;
            while (!blocks.empty() && blocks.front().endByte <= heard) {
                for (int v = 0; v < VELMO_MAX_VOICES; ++v) shown[v] = blocks.front().levels[v];
                blocks.pop_front();
            }
            const uint32_t now = SDL_GetTicks();
            if (now - lastDraw >= 100) {
                lastDraw = now;
                drawStatus(entry, stream.session.songCount,
                           static_cast<double>(heard / 4) / rate + static_cast<double>(firstMs) / 1000,
                           song_Seconds(stream), control, shown);
            }
            SDL_Delay(5);
        }
        std::fputc('\n', stderr);
        switch (control.request) {
            case PlayControl::Request::Previous: index = index > 0 ? index - 1 : 0; break;
            case PlayControl::Request::Quit: break;
            default: ++index; break;
        }
        // --repeat: after the last song the first again, unless no song would open.
        if (index == entries.size() && options.repeat && playedAny) {
            index = 0;
            listEntries();
        }
    }
    SDL_ClearQueuedAudio(device);
    SDL_PauseAudioDevice(device, 1);
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    return failed ? 1 : 0;
}
