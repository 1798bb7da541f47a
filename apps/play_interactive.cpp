// velmo play at a terminal: the keys of play_keys.h while the songs play.
// Songs play one at a time from a list that can be walked both ways; each
// block is rendered with every voice's own buffer, which gives the meters of
// the status line. Rendering keeps a fifth of a second ahead of the speaker,
// so that a key is heard soon after it is pressed.
#include "play_interactive.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "audio_device.h"
#include "play_keys.h"
#include "session.h"
#include "signals.h"
#include "timetext.h"
#include "voice_render.h"

namespace {

constexpr int32_t kBlockFrames = 1024;

struct Entry {
    std::string path;
    int32_t song;
};

// The levels of one queued block, for the meters when it is heard.
struct BlockLevels {
    uint64_t endByte;
    double levels[VELMO_MAX_VOICES];
};

bool openDevice(SDL_AudioDeviceID& device, int rate) {
    device = audio_OpenDevice(rate);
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
    std::vector<Entry> entries;
    bool failed = false;
    for (const std::string& path : options.files) {
        std::vector<int32_t> songs;
        if (!choice_Songs(options.choice, path, songs)) {
            failed = true;
            continue;
        }
        for (int32_t s : songs) entries.push_back({path, s});
    }
    if (entries.empty()) return failed ? 1 : 0;

    const int rate = options.voices.rate;
    SDL_AudioDeviceID device = 0;
    if (!openDevice(device, rate)) return 1;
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
    while (index < entries.size() && !stopRequested && control.request != PlayControl::Request::Quit) {
        const Entry& entry = entries[index];
        Session session;
        PcmStream stream;
        double seconds = 0;
        if (!choice_OpenStream(options.choice, entry.path, entry.song, session, stream, seconds)) {
            failed = true;
            ++index;
            continue;
        }
        std::string problem = voiceStream_Prepare(session, stream, options.voices);
        if (!problem.empty()) {
            report_Error(entry.path, problem);
            failed = true;
            ++index;
            continue;
        }
        control.voiceCount = velmo_voice_count(session.player);
        const uint32_t all = (1u << control.voiceCount) - 1;
        // The options' voices for the first song; then what the keys made,
        // as far as the next tune has those voices.
        if (maskFromOptions) control.mask = velmo_get_voice_mask(session.player);
        maskFromOptions = false;
        control.mask &= all;
        if (control.mask == 0 && !control.soloMode) control.mask = all;
        velmo_set_voice_mask(session.player, control.mask);
        control.request = PlayControl::Request::None;

        int64_t firstFrame = stream.doneFrames;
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
                velmo_set_voice_mask(session.player, control.mask);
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
                const uint64_t heardNow = queuedBytes - SDL_GetQueuedAudioSize(device);
                const int64_t at = static_cast<int64_t>(heardNow / 4) + firstFrame;
                int64_t target = at + static_cast<int64_t>(control.seekSeconds) * rate;
                control.seekSeconds = 0;
                if (target < 0) target = 0;
                if (target < stream.totalFrames) {
                    const int64_t ms = target * 1000 / rate;
                    if (velmo_seek(session.player, ms) != VELMO_OK) continue;
                    stream.doneFrames = pcm_SeekFrame(ms) * rate / kSampleRate;
                } else {
                    stream.doneFrames = stream.totalFrames;  // past the end: on to the next song
                }
                SDL_ClearQueuedAudio(device);
                queuedBytes = 0;
                blocks.clear();
                firstFrame = stream.doneFrames;
                ended = false;
                continue;
            }
            const uint32_t waiting = SDL_GetQueuedAudioSize(device);
            if (!ended && waiting < aheadBytes) {
                const int32_t frames = pcm_NextVoices(stream, mix.data(), voices, kBlockFrames);
                if (frames == 0) {
                    ended = true;
                    continue;
                }
                const uint32_t bytes = static_cast<uint32_t>(frames) * 4;
                if (SDL_QueueAudio(device, mix.data(), bytes) != 0) {
                    report_Error(entry.path, std::string("cannot play: ") + SDL_GetError());
                    failed = true;
                    control.request = PlayControl::Request::Quit;
                    break;
                }
                queuedBytes += bytes;
                BlockLevels b{queuedBytes, {}};
                for (int v = 0; v < control.voiceCount; ++v)
                    b.levels[v] = meter_Level(voices[v], static_cast<size_t>(frames), v / 4);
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
                drawStatus(entry, session.facts.songCount,
                           static_cast<double>(heard / 4 + static_cast<uint64_t>(firstFrame)) / rate,
                           static_cast<double>(stream.totalFrames) / rate, control, shown);
            }
            SDL_Delay(5);
        }
        std::fputc('\n', stderr);
        switch (control.request) {
            case PlayControl::Request::Previous: index = index > 0 ? index - 1 : 0; break;
            case PlayControl::Request::Quit: break;
            default: ++index; break;
        }
    }
    SDL_ClearQueuedAudio(device);
    SDL_PauseAudioDevice(device, 1);
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    return failed ? 1 : 0;
}
