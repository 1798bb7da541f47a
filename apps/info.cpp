// SPDX-License-Identifier: MIT
// velmo info: what a tune's header says, as text or one JSON object per file,
// and per song its stated length, what playing it ahead finds (a loop,
// silence, or neither) and the length a render uses.
#include <velmo/velmo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "loudness.h"
#include "output.h"
#include "signals.h"
#include "song.h"
#include "timetext.h"

struct TuneSummary {
    std::string file;
    char type;  // 'B', 'C', 'D', 'S' or 0
    int32_t player, music, init, fastplay;
    bool stereo;
    int32_t songCount;    // at least 1
    bool songsStated;
    int32_t defaultSong;  // 1-based
    int32_t defsong;      // the DEFSONG value, or -1
    int32_t statedSeconds;
    // The tags as the library decodes them (UTF-8): NAME, AUTHOR and DATE
    // (absent: the header has none) and every other key once, as "KEY value".
    bool hasTitle, hasAuthor, hasDate;
    std::string title, author, date;
    std::vector<std::string> other;
    const char* problem;             // why it cannot play, or null
    struct Song {
        int64_t statedMs;   // -1: none
        bool measured;      // the tune plays: `length` holds its length and detection
        velmo_length length;
        bool loudnessMeasured = false;  // --loudness
        double lufs = 0;                // integrated loudness over `length`; -infinity for silence
    };
    std::vector<Song> songs;
};

static void summarise(TuneSummary& s, const std::string& file, const velmo_info& info) {
    s.file = file;
    s.type = info.type;
    s.player = info.player_address;
    s.music = info.music_address;
    s.init = info.init_address;
    s.fastplay = info.fastplay;
    s.stereo = info.stereo != 0;
    s.songsStated = info.songs_stated != 0;
    s.songCount = info.songs < 1 ? 1 : info.songs;
    s.defsong = info.defsong;
    s.defaultSong = info.default_song + 1;
    s.statedSeconds = info.time_seconds;
    s.hasTitle = info.title != nullptr;
    s.hasAuthor = info.author != nullptr;
    s.hasDate = info.date != nullptr;
    s.title = info.title ? info.title : "";
    s.author = info.author ? info.author : "";
    s.date = info.date ? info.date : "";
    s.other.clear();
    for (size_t i = 0; i < info.text_tag_count; ++i) {
        const velmo_tag& tag = info.text_tags[i];
        s.other.push_back(*tag.value ? std::string(tag.key) + " " + tag.value : std::string(tag.key));
    }
    s.problem = info.problem == VELMO_OK ? nullptr : velmo_status_text(info.problem);
    s.songs.assign(static_cast<size_t>(s.songCount), TuneSummary::Song{-1, false, {}});
    for (int32_t song = 0; song < s.songCount && info.stated_ms; ++song)
        s.songs[static_cast<size_t>(song)].statedMs = info.stated_ms[song];
}

// Every song played ahead in a player of its own tune, as render and play
// would find its length; false after reporting why the tune would not open.
// The integrated loudness (LUFS; -infinity for silence) of song `song`
// (0-based) as `velmo render` writes it by default; false after reporting
// why the song would not open.
static bool songLoudness(const std::string& path, int32_t song, double& lufs) {
    SongStream stream;
    const SongChoice choice;
    const VoiceChoice output;
    if (!song_Open(stream, path, song, choice, output)) return false;
    LoudnessMeter meter(output.rate);
    std::vector<int16_t> block(2 * 4096);
    for (size_t n; !stopRequested && (n = song_Next(stream, block.data(), nullptr, 4096)) > 0;) meter.add(block.data(), n);
    lufs = meter.integrated();
    return true;
}

static bool measure(TuneSummary& s, const std::string& file, bool loudness) {
    Session session;
    std::string problem = session_Open(session, file);
    if (!problem.empty()) {
        report_Error(file, problem);
        return false;
    }
    velmo_length_options options{};
    options.always_detect = 1;
    for (int32_t song = 0; song < s.songCount; ++song) {
        TuneSummary::Song& out = s.songs[static_cast<size_t>(song)];
        const velmo_status status = velmo_song_length(session.player, song, &options, &out.length);
        if (status != VELMO_OK) {
            report_Error(file, "song " + std::to_string(song + 1) + ": " + velmo_status_text(status));
            return false;
        }
        out.measured = true;
        if (loudness) {
            if (!songLoudness(file, song, out.lufs)) return false;
            out.loudnessMeasured = true;
        }
    }
    return true;
}

static std::string lufsText(double lufs) {
    if (!std::isfinite(lufs)) return "-inf LUFS (silent)";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f LUFS", lufs);
    return text;
}

static double seconds(int64_t ms) { return static_cast<double>(ms) / 1000; }

static const char* sourceName(velmo_length_source source) {
    switch (source) {
        case VELMO_LENGTH_STATED: return "stated";
        case VELMO_LENGTH_LOOP: return "loop";
        case VELMO_LENGTH_SILENCE: return "silence";
        case VELMO_LENGTH_GIVEN: return "given";
        case VELMO_LENGTH_DEFAULT: break;
    }
    return "default";
}

static std::string detectionText(const velmo_detection& d) {
    switch (d.kind) {
        case VELMO_DETECT_LOOP:
            return "loops from " + time_Format(seconds(d.loop_start_ms)) + " every " +
                   time_Format(seconds(d.loop_length_ms));
        case VELMO_DETECT_SILENCE: return "silent from " + time_Format(seconds(d.silence_ms));
        case VELMO_DETECT_NONE: break;
    }
    return "no loop or silence in the first " + time_Format(seconds(d.searched_ms));
}

// Header text goes to a terminal: control characters become '?'.
static std::string printable(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if ((static_cast<unsigned char>(c) < 32 && c != '\t') || c == 127) c = '?';
    return out;
}

static std::string address(int32_t value) {
    if (value < 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "$%04X", static_cast<unsigned>(value));
    return text;
}

static void printText(const TuneSummary& s) {
    std::printf("%s\n", printable(s.file).c_str());
    std::printf("  type:      %c\n", s.type ? s.type : '-');
    std::printf("  player:    %s\n", address(s.player).c_str());
    std::printf("  music:     %s\n", address(s.music).c_str());
    std::printf("  init:      %s\n", address(s.init).c_str());
    if (s.fastplay > 0)
        std::printf("  fastplay:  %d scanlines\n", s.fastplay);
    else
        std::printf("  fastplay:  -\n");
    std::printf("  stereo:    %s\n", s.stereo ? "yes" : "no");
    std::printf("  songs:     %d%s\n", s.songCount, s.songsStated ? "" : " (not stated)");
    std::printf("  default:   song %d\n", s.defaultSong);
    if (s.statedSeconds > 0)
        std::printf("  time:      %s\n", time_Format(s.statedSeconds).c_str());
    else
        std::printf("  time:      -\n");
    std::printf("  title:     %s\n", s.hasTitle ? printable(s.title).c_str() : "-");
    std::printf("  author:    %s\n", s.hasAuthor ? printable(s.author).c_str() : "-");
    std::printf("  date:      %s\n", s.hasDate ? printable(s.date).c_str() : "-");
    for (size_t i = 0; i < s.songs.size(); ++i) {
        const TuneSummary::Song& song = s.songs[i];
        std::string line;
        if (song.measured) {
            line = time_Format(seconds(song.length.length_ms)) + " " + sourceName(song.length.source);
            if (song.length.fade_ms > 0) line += ", fade " + time_Format(seconds(song.length.fade_ms));
            line += "; " + detectionText(song.length.detection);
            if (song.loudnessMeasured) line += "; " + lufsText(song.lufs);
        } else {
            line = song.statedMs > 0 ? time_Format(seconds(song.statedMs)) + " stated" : "-";
        }
        char label[32];
        std::snprintf(label, sizeof label, "song %zu:", i + 1);
        std::printf("  %-11s%s\n", label, line.c_str());
    }
    for (const std::string& line : s.other) std::printf("  info:      %s\n", printable(line).c_str());
    if (s.problem) std::printf("  problem:   %s\n", s.problem);
}

// JSON string: quotes, backslashes and control characters escaped, every
// other byte as it is (the tags are UTF-8 already).
static std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            static const char* const kShort[] = {"\\b", "\\t", "\\n", nullptr, "\\f", "\\r"};
            if (c >= 8 && c <= 13 && kShort[c - 8]) {
                out += kShort[c - 8];
            } else {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            }
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

static std::string jsonText(bool present, const std::string& text) { return present ? jsonString(text) : "null"; }

static std::string jsonNumber(int64_t value) { return value < 0 ? "null" : std::to_string(value); }

static std::string jsonDetection(const velmo_detection& d) {
    std::string out = "{\"kind\":";
    switch (d.kind) {
        case VELMO_DETECT_LOOP:
            out += "\"loop\",\"loop_start_ms\":" + std::to_string(d.loop_start_ms) +
                   ",\"loop_length_ms\":" + std::to_string(d.loop_length_ms) +
                   ",\"loop_start_periods\":" + std::to_string(d.loop_start_periods) +
                   ",\"loop_periods\":" + std::to_string(d.loop_periods);
            break;
        case VELMO_DETECT_SILENCE: out += "\"silence\",\"silence_ms\":" + std::to_string(d.silence_ms); break;
        case VELMO_DETECT_NONE: out += "\"none\""; break;
    }
    return out + ",\"searched_ms\":" + std::to_string(d.searched_ms) + "}";
}

static std::string jsonSong(size_t index, const TuneSummary::Song& song) {
    std::string out = "{\"song\":" + std::to_string(index + 1) + ",\"stated_ms\":" + jsonNumber(song.statedMs);
    if (!song.measured) return out + ",\"detected\":null,\"length_ms\":null,\"fade_ms\":null,\"source\":null}";
    out += ",\"detected\":" + jsonDetection(song.length.detection);
    out += ",\"length_ms\":" + std::to_string(song.length.length_ms);
    out += ",\"fade_ms\":" + std::to_string(song.length.fade_ms);
    if (song.loudnessMeasured) {
        char lufs[32];
        std::snprintf(lufs, sizeof lufs, "%.2f", song.lufs);
        out += std::string(",\"loudness_lufs\":") + (std::isfinite(song.lufs) ? lufs : "null");
    }
    return out + ",\"source\":\"" + sourceName(song.length.source) + "\"}";
}

static void printJson(const TuneSummary& s) {
    std::string line = "{\"file\":" + jsonString(s.file);
    line += ",\"type\":" + (s.type ? jsonString(std::string(1, s.type)) : std::string("null"));
    line += ",\"player\":" + jsonNumber(s.player);
    line += ",\"music\":" + jsonNumber(s.music);
    line += ",\"init\":" + jsonNumber(s.init);
    line += ",\"fastplay\":" + jsonNumber(s.fastplay);
    line += std::string(",\"stereo\":") + (s.stereo ? "true" : "false");
    line += ",\"songs\":" + std::to_string(s.songCount);
    line += ",\"default_song\":" + std::to_string(s.defaultSong);
    line += ",\"defsong\":" + jsonNumber(s.defsong);
    line += ",\"time\":" + jsonNumber(s.statedSeconds);
    line += ",\"title\":" + jsonText(s.hasTitle, s.title);
    line += ",\"author\":" + jsonText(s.hasAuthor, s.author);
    line += ",\"date\":" + jsonText(s.hasDate, s.date);
    line += ",\"info\":[";
    for (size_t i = 0; i < s.other.size(); ++i) line += (i ? "," : "") + jsonString(s.other[i]);
    line += "],\"playable\":";
    line += s.problem ? "false" : "true";
    line += ",\"problem\":" + (s.problem ? jsonString(s.problem) : std::string("null"));
    line += ",\"song_lengths\":[";
    for (size_t i = 0; i < s.songs.size(); ++i) line += (i ? "," : "") + jsonSong(i, s.songs[i]);
    line += "]}";
    std::printf("%s\n", line.c_str());
}

int command_Info(const std::vector<std::string>& files, bool json, bool loudness) {
    int status = 0;
    bool first = true;
    for (const std::string& file : files) {
        std::string unreadable = session_CheckReadable(file);
        if (!unreadable.empty()) {
            report_Error(file, unreadable);
            status = 1;
            continue;
        }
        velmo_status why = VELMO_OK;
        velmo_info* info = velmo_read_info_file(file.c_str(), &why);
        if (!info) {
            report_Error(file, velmo_status_text(why));
            status = 1;
            continue;
        }
        TuneSummary summary;
        summarise(summary, file, *info);
        const bool playable = info->problem == VELMO_OK;
        velmo_free_info(info);
        if (playable && !measure(summary, file, loudness)) {
            status = 1;
            continue;
        }
        if (json) {
            printJson(summary);
        } else {
            if (!first) std::printf("\n");
            printText(summary);
        }
        first = false;
        // Nobody would get the rest either; the failure is reported as the tool ends.
        if (!output_FlushStdout().empty()) return 1;
    }
    return status;
}
