// SPDX-License-Identifier: MIT
// velmo-audacious.so: an Audacious input plug-in for Atari 8-bit QEM tunes.
// It claims .qem files and any file whose first line is "QEM", lists every
// song of a tune as a subtune (file.qem?1, file.qem?2, ...) with the tags the
// library decoded from the header, and plays a song through the library's
// song: velmo_play_song gives it its end and fade, velmo_seek its seeks, and
// the song ends when a render comes back short. The output is the library's
// click-free stage unless the setting "Exact chip output" is on.
#include <libaudcore/audstrings.h>
#include <libaudcore/i18n.h>
#include <libaudcore/plugin.h>
#include <libaudcore/preferences.h>
#include <libaudcore/runtime.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include <velmo/velmo.h>

namespace {

// One render call: 0.1 s, a whole number of engine blocks.
constexpr int kBlockFrames = 6 * 735;
constexpr int kRate = 44100;
constexpr const char* kSection = "velmo";
// The most songs a tune may have for each playlist entry's length to be
// measured when the entry is listed (the library may play the song ahead:
// some 20 ms a song). Audacious lists every song as an entry, and a header
// may declare 65535 songs; the songs of such a tune show a length when
// listed only where the header states one, and the others get theirs when
// played. (Audacious seeks within a song only when its entry had a length
// as playing began.)
constexpr int kMostMeasuredSongs = 100;

constexpr const char* kDefaults[] = {"exact", "FALSE", nullptr};
constexpr PreferencesWidget kWidgets[] = {WidgetCheck(N_("Exact chip output"), WidgetBool(kSection, "exact"))};
constexpr PluginPreferences kPreferences = {{kWidgets}, nullptr, nullptr, nullptr};

bool looksLikeQem(const char* data, int64_t size) {
    return size >= 4 && std::memcmp(data, "QEM", 3) == 0 && (data[3] == 13 || data[3] == 10);
}

// The subtune a file name asks for: "tune.qem?2" is the second song; 0 for
// none.
int subtuneOf(const char* filename) {
    int subtune = 0;
    uri_parse(filename, nullptr, nullptr, nullptr, &subtune);
    return subtune;
}

// The song a file name asks for, counted from 0: its subtune, else the
// tune's default song.
int songOf(const char* filename, const velmo_info& info) {
    const int subtune = subtuneOf(filename);
    return subtune >= 1 && subtune <= info.songs ? subtune - 1 : info.default_song;
}

std::string bytesOf(const Index<char>& data) {
    return std::string(data.begin(), static_cast<size_t>(data.len()));
}

// The player that measured the songs of the tune listed last. The library
// keeps every song's length it found, and for the song it played last the
// seek snapshots the measuring left: listing the tune's other songs and
// playing any of them takes it, so that no song is played ahead twice.
class MeasuredPlayer {
public:
    void keep(const Index<char>& data, velmo_player* player) {
        std::lock_guard<std::mutex> hold(lock_);
        velmo_close(player_);
        data_ = bytesOf(data);
        player_ = player;
    }
    // The kept player when it holds a tune of these bytes, else NULL.
    velmo_player* take(const Index<char>& data) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!player_ || data_ != bytesOf(data)) return nullptr;
        velmo_player* player = player_;
        player_ = nullptr;
        return player;
    }
    void drop() { keep(Index<char>(), nullptr); }

private:
    std::mutex lock_;
    std::string data_;
    velmo_player* player_ = nullptr;
};

MeasuredPlayer measured;

}  // namespace

// Outside the unnamed namespace: the host finds the instance by its name.
class VelmoInput : public InputPlugin {
public:
    static constexpr PluginInfo kInfo = {
        "Velmo QEM decoder", nullptr,
        "Plays Atari 8-bit QEM tunes by running their 6502 code on an emulated 6502 and POKEY.", &kPreferences, 0};
    static constexpr const char* kExtensions[] = {"qem", nullptr};
    static constexpr const char* kMimes[] = {"audio/x-qem", nullptr};

    constexpr VelmoInput()
        : InputPlugin(kInfo, InputInfo(FlagSubtunes).with_exts(kExtensions).with_mimes(kMimes)) {}

    bool init() override {
        aud_config_set_defaults(kSection, kDefaults);
        return true;
    }

    void cleanup() override {
        measured.drop();
    }

    bool is_our_file(const char*, VFSFile& file) override {
        char head[4];
        return looksLikeQem(head, file.fread(head, 1, sizeof head));
    }

    bool read_tag(const char* filename, VFSFile& file, Tuple& tuple, Index<char>*) override {
        Index<char> data = file.read_all();
        velmo_status status = VELMO_OK;
        velmo_info* info = velmo_read_info_memory(data.begin(), static_cast<size_t>(data.len()), &status);
        if (!info || info->problem != VELMO_OK) {
            AUDERR("%s: %s\n", filename, velmo_status_text(info ? info->problem : status));
            velmo_free_info(info);
            return false;
        }
        const int song = songOf(filename, *info);
        if (info->title) tuple.set_str(Tuple::Title, info->title);
        if (info->author) tuple.set_str(Tuple::Artist, info->author);
        if (info->date) {
            tuple.set_str(Tuple::Date, info->date);
            const int year = str_to_int(info->date);
            if (year > 0) tuple.set_int(Tuple::Year, year);
        }
        std::string comment;
        for (size_t i = 0; i < info->text_tag_count; ++i) {
            if (!comment.empty()) comment += '\n';
            comment += std::string(info->text_tags[i].key) + ": " + info->text_tags[i].value;
        }
        if (!comment.empty()) tuple.set_str(Tuple::Comment, comment.c_str());
        // A file of several songs lists them as subtunes; each entry then
        // describes its own song. Audacious counts subtunes in a short: a
        // tune of more songs lists its first 32767.
        if (subtuneOf(filename) == 0 && info->songs > 1)
            tuple.set_subtunes(static_cast<short>(std::min<int32_t>(info->songs, SHRT_MAX)), nullptr);
        tuple.set_int(Tuple::Track, song + 1);
        const int64_t length = listedLength(*info, song, data);
        if (length > 0) tuple.set_int(Tuple::Length, static_cast<int>(length));
        tuple.set_str(Tuple::Codec, "QEM");
        tuple.set_str(Tuple::Quality, info->stereo ? "two sound chips" : "one sound chip");
        tuple.set_int(Tuple::Channels, 2);
        velmo_free_info(info);
        return true;
    }

    // The length the library gives a song, or -1: measured in a player of
    // its own for a tune of up to kMostMeasuredSongs songs (kept for playing
    // the song); above that, the stated length (what the library's length
    // is for a song with one).
    static int64_t listedLength(const velmo_info& info, int song, const Index<char>& data) {
        if (info.songs > kMostMeasuredSongs) return info.stated_ms[song];
        velmo_player* player = measured.take(data);
        if (!player) player = velmo_open_memory(data.begin(), static_cast<size_t>(data.len()), nullptr);
        velmo_song_end end{};
        if (!player || velmo_play_song(player, song, nullptr) != VELMO_OK ||
            velmo_get_song_end(player, &end) != VELMO_OK) {
            velmo_close(player);
            return -1;
        }
        measured.keep(data, player);
        return end.length_ms;
    }

    bool play(const char* filename, VFSFile& file) override {
        Index<char> data = file.read_all();
        velmo_status status = VELMO_OK;
        // A kept player starts the song again from its start, with the
        // length and the snapshots it found when it measured the song.
        velmo_player* player = measured.take(data);
        if (!player) player = velmo_open_memory(data.begin(), static_cast<size_t>(data.len()), &status);
        if (player) status = velmo_play_song(player, songOf(filename, *velmo_get_info(player)), nullptr);
        // At the song's start a change of stage is a seek to 0 in the new one.
        if (status == VELMO_OK)
            status = velmo_set_output_stage(player, aud_get_bool(kSection, "exact") ? VELMO_STAGE_EXACT
                                                                                   : VELMO_STAGE_CLICK_FREE);
        velmo_song_end end{};
        if (status == VELMO_OK) status = velmo_get_song_end(player, &end);
        if (status != VELMO_OK) {
            AUDERR("%s: %s\n", filename, velmo_status_text(status));
            velmo_close(player);
            return false;
        }
        // The length the library gave the song, for the playlist too.
        Tuple tuple = get_playback_tuple();
        tuple.set_int(Tuple::Length, static_cast<int>(end.length_ms));
        set_playback_tuple(std::move(tuple));

        open_audio(FMT_S16_NE, kRate, 2);
        int16_t block[2 * kBlockFrames];
        size_t rendered = kBlockFrames;
        while (rendered == kBlockFrames && !check_stop()) {
            const int seek = check_seek();
            if (seek >= 0) velmo_seek(player, seek < VELMO_MAX_TIME_MS ? seek : VELMO_MAX_TIME_MS);
            rendered = velmo_render(player, block, kBlockFrames);
            if (rendered > 0) write_audio(block, static_cast<int>(rendered) * 4);
        }
        velmo_close(player);
        return true;
    }
};

__attribute__((visibility("default"))) VelmoInput aud_plugin_instance;
