// velmo-audacious.so: an Audacious input plug-in for Atari 8-bit QEM tunes.
// It claims .qem files and any file whose first line is "QEM", lists every
// song of a tune as a subtune (file.qem?1, file.qem?2, ...), reads the tags
// from the header without playing, and plays a song, with seeking, for its
// default length (stated, else detected, else 2:00; never faded): each song
// in a player of its own, opened afresh, as `velmo render` plays it.
#include <libaudcore/audstrings.h>
#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>

#include <cstring>
#include <string>

#include <velmo/velmo.h>

namespace {

// One render call: 0.1 s, a whole number of engine blocks.
constexpr int kBlockFrames = 6 * 735;
constexpr int kRate = 44100;

bool looksLikeQem(const char* data, int64_t size) {
    return size >= 4 && std::memcmp(data, "QEM", 3) == 0 && (data[3] == 13 || data[3] == 10);
}

// A header line's text as UTF-8: as it is when it is valid UTF-8, else read
// as Latin-1, whose bytes are the first 256 code points.
std::string utf8Text(const char* bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    bool valid = true;
    for (size_t i = 0; p[i] && valid;) {
        const unsigned char b = p[i];
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra == 1 && b < 0xC2) || (b > 0xF4)) {
            valid = false;
            break;
        }
        for (int k = 1; k <= extra; ++k)
            if ((p[i + k] & 0xC0) != 0x80) valid = false;
        i += static_cast<size_t>(extra) + 1;
    }
    if (valid) return bytes;
    std::string text;
    for (size_t i = 0; p[i]; ++i) {
        if (p[i] < 0x80) {
            text += static_cast<char>(p[i]);
        } else {
            text += static_cast<char>(0xC0 | p[i] >> 6);
            text += static_cast<char>(0x80 | (p[i] & 0x3F));
        }
    }
    return text;
}

// The song a file name asks for: "tune.qem?2" is the second song (songs
// count from 0 here, subtunes from 1); without one, the tune's default song.
int songOf(const char* filename, const velmo_info& info) {
    int subtune = 0;
    uri_parse(filename, nullptr, nullptr, nullptr, &subtune);
    if (subtune >= 1 && subtune <= info.songs) return subtune - 1;
    return info.default_song;
}

int64_t defaultLength(velmo_player* player, int song) {
    velmo_length_options options{};
    options.no_fade = 1;
    velmo_length length{};
    if (velmo_song_length(player, song, &options, &length) != VELMO_OK) return VELMO_DEFAULT_LENGTH_MS;
    return length.length_ms;
}

int64_t framesFor(int64_t ms) {
    return (ms * kRate + 500) / 1000;
}

// Opens the whole file in a player; NULL with a message on failure.
velmo_player* openTune(const char* filename, VFSFile& file) {
    Index<char> data = file.read_all();
    velmo_status status = VELMO_OK;
    velmo_player* player = velmo_open_memory(data.begin(), static_cast<size_t>(data.len()), &status);
    if (!player) AUDERR("%s: %s\n", filename, velmo_status_text(status));
    return player;
}

}  // namespace

// Outside the unnamed namespace: the host finds the instance by its name.
class VelmoInput : public InputPlugin {
public:
    static constexpr PluginInfo kInfo = {
        "Velmo QEM decoder", nullptr,
        "Plays Atari 8-bit QEM tunes by running their 6502 code on an emulated 6502 and POKEY.", nullptr, 0};
    static constexpr const char* kExtensions[] = {"qem", nullptr};
    static constexpr const char* kMimes[] = {"audio/x-qem", nullptr};

    constexpr VelmoInput()
        : InputPlugin(kInfo, InputInfo(FlagSubtunes).with_exts(kExtensions).with_mimes(kMimes)) {}

    bool is_our_file(const char*, VFSFile& file) override {
        char head[4];
        return looksLikeQem(head, file.fread(head, 1, sizeof head));
    }

    bool read_tag(const char* filename, VFSFile& file, Tuple& tuple, Index<char>*) override {
        velmo_player* player = openTune(filename, file);
        if (!player) return false;
        const velmo_info& info = *velmo_get_info(player);
        const int song = songOf(filename, info);
        for (size_t i = 0; i < info.tag_count; ++i) {
            const velmo_tag& tag = info.tags[i];
            if (!tag.value || !*tag.value) continue;
            const std::string text = utf8Text(tag.value);
            if (std::strcmp(tag.key, "NAME") == 0) {
                tuple.set_str(Tuple::Title, text.c_str());
            } else if (std::strcmp(tag.key, "AUTHOR") == 0) {
                tuple.set_str(Tuple::Artist, text.c_str());
            } else if (std::strcmp(tag.key, "DATE") == 0) {
                tuple.set_str(Tuple::Date, text.c_str());
                const int year = str_to_int(text.c_str());
                if (year > 0) tuple.set_int(Tuple::Year, year);
            }
        }
        // A file of several songs lists them as subtunes; each entry then
        // describes its own song.
        int subtune = 0;
        uri_parse(filename, nullptr, nullptr, nullptr, &subtune);
        if (subtune == 0 && info.songs > 1) tuple.set_subtunes(static_cast<short>(info.songs), nullptr);
        tuple.set_int(Tuple::Track, song + 1);
        tuple.set_int(Tuple::Length, static_cast<int>(defaultLength(player, song)));
        tuple.set_str(Tuple::Codec, "QEM");
        tuple.set_str(Tuple::Quality, info.stereo ? "two sound chips" : "one sound chip");
        tuple.set_int(Tuple::Channels, 2);
        velmo_close(player);
        return true;
    }

    bool play(const char* filename, VFSFile& file) override {
        velmo_player* player = openTune(filename, file);
        if (!player) return false;
        const int song = songOf(filename, *velmo_get_info(player));
        if (velmo_select_song(player, song) != VELMO_OK) {
            velmo_close(player);
            return false;
        }
        const int64_t lengthMs = defaultLength(player, song);
        const int64_t totalFrames = framesFor(lengthMs);
        int64_t doneFrames = 0;

        open_audio(FMT_S16_NE, kRate, 2);
        int16_t block[2 * kBlockFrames];
        while (!check_stop()) {
            const int seek = check_seek();
            if (seek >= 0) {
                const int64_t ms = seek < lengthMs ? seek : lengthMs;
                if (velmo_seek(player, ms) == VELMO_OK) doneFrames = framesFor(ms);
            }
            if (doneFrames >= totalFrames) break;
            const int64_t left = totalFrames - doneFrames;
            const int frames = left < kBlockFrames ? static_cast<int>(left) : kBlockFrames;
            if (velmo_render(player, block, static_cast<size_t>(frames)) != static_cast<size_t>(frames)) break;
            write_audio(block, frames * 4);
            doneFrames += frames;
        }
        velmo_close(player);
        return true;
    }
};

__attribute__((visibility("default"))) VelmoInput aud_plugin_instance;
