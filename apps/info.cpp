// SPDX-License-Identifier: MIT
// velmo info: what a tune's header says, as text or one JSON object per file,
// and per song its stated length, what playing it ahead finds (a loop,
// silence, or neither) and the length a render uses. Finding a length plays
// the song ahead, so a tune that declares thousands of songs has only its
// first kInfoListedSongs (and its default song) measured unless every song or one
// song is asked for; the others are named as not measured. A fixed count, not
// a time budget, keeps the output the same on every run and machine.
#include <velmo/velmo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "input.h"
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
    // A $FF byte inside a header line ended the file (cutAt >= 0): the
    // start of that line, and what the loader did not read after the byte.
    int64_t cutAt = -1;
    std::string cutLine;
    std::vector<std::string> unreadLines;  // the rest of the cut line, then whole lines
    size_t unreadSegmentBytes = 0;         // from the first line that opens the segments
    struct Song {
        int64_t statedMs;   // -1: none
        bool measured;      // the tune plays: `length` holds its length and detection
        velmo_length length;
        bool loudnessMeasured = false;  // --loudness
        double lufs = 0;                // integrated loudness over `length`; -infinity for silence
    };
    std::vector<Song> songs;
    std::vector<int32_t> listed;                      // the songs shown (0-based), in order
    std::vector<std::pair<int32_t, int32_t>> unlisted;  // runs of songs left unmeasured (1-based, inclusive)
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
    s.cutAt = info.header_cut_at;
}

// Text the loader did not read, safe for a terminal and for JSON alike:
// control bytes and bytes above 127 (of no known encoding) become '?'.
static std::string unreadText(const uint8_t* begin, const uint8_t* end) {
    std::string out(begin, end);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    return out;
}

// What stands around the $FF that ended the header: the start of its line,
// then the rest of that line and each following line up to one that opens
// the segments with a $FF of its own, and the bytes from there on.
static void describeCut(TuneSummary& s, const std::vector<uint8_t>& bytes) {
    const size_t cut = static_cast<size_t>(s.cutAt);
    if (s.cutAt < 0 || cut >= bytes.size()) return;
    const uint8_t* data = bytes.data();
    size_t lineStart = cut;
    while (lineStart > 0 && data[lineStart - 1] != '\n' && data[lineStart - 1] != '\r') --lineStart;
    s.cutLine = unreadText(data + lineStart, data + cut);
    size_t at = cut + 1;
    bool first = true;
    while (at < bytes.size()) {
        if (!first && data[at] == 0xFF) {
            s.unreadSegmentBytes = bytes.size() - at;
            break;
        }
        size_t end = at;
        while (end < bytes.size() && data[end] != '\n' && data[end] != '\r') ++end;
        if (end > at || first) s.unreadLines.push_back(unreadText(data + at, data + end));
        first = false;
        at = end;
        while (at < bytes.size() && (data[at] == '\n' || data[at] == '\r')) ++at;
    }
    if (!s.unreadLines.empty() && s.unreadLines.front().empty()) s.unreadLines.erase(s.unreadLines.begin());
}

// The songs to show: the one asked for, every song, or the first
// kInfoListedSongs and the default song, with the rest named as runs.
static void chooseSongs(TuneSummary& s, int song, bool allSongs) {
    s.listed.clear();
    s.unlisted.clear();
    if (song > 0) {
        s.listed.push_back(song - 1);
        return;
    }
    const int32_t shown = allSongs ? s.songCount : std::min(s.songCount, kInfoListedSongs);
    for (int32_t n = 0; n < shown; ++n) s.listed.push_back(n);
    const int32_t def = s.defaultSong - 1;
    if (def >= shown) s.listed.push_back(def);
    auto run = [&s](int32_t first, int32_t last) {
        if (first <= last) s.unlisted.push_back({first + 1, last + 1});
    };
    if (shown < s.songCount) {
        if (def >= shown) {
            run(shown, def - 1);
            run(def + 1, s.songCount - 1);
        } else {
            run(shown, s.songCount - 1);
        }
    }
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
    for (const int32_t song : s.listed) {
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

// "songs 33-65535" or "songs 33-39, 41-65535" or "song 40".
static std::string unlistedText(const std::vector<std::pair<int32_t, int32_t>>& runs) {
    std::string text;
    size_t count = 0;
    for (const auto& [first, last] : runs) {
        text += (text.empty() ? "" : ", ") + std::to_string(first);
        if (last > first) text += "-" + std::to_string(last);
        count += static_cast<size_t>(last - first) + 1;
    }
    return (count == 1 ? "song " : "songs ") + text;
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
    std::printf("  title:     %s\n", s.hasTitle ? printable(s.title).c_str() : "-");
    std::printf("  author:    %s\n", s.hasAuthor ? printable(s.author).c_str() : "-");
    std::printf("  date:      %s\n", s.hasDate ? printable(s.date).c_str() : "-");
    for (const int32_t index : s.listed) {
        const size_t i = static_cast<size_t>(index);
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
    if (!s.unlisted.empty())
        std::printf("  %s: not measured (--all-songs measures every song, --song N one)\n",
                    unlistedText(s.unlisted).c_str());
    for (const std::string& line : s.other) std::printf("  info:      %s\n", printable(line).c_str());
    if (s.cutAt >= 0) {
        std::printf("  header:    cut short at byte %lld: a $FF byte inside the line \"%s\" ends the file there\n",
                    static_cast<long long>(s.cutAt), s.cutLine.c_str());
        for (const std::string& line : s.unreadLines) std::printf("  not read:  %s\n", line.c_str());
        if (s.unreadSegmentBytes > 0)
            std::printf("  not read:  %zu bytes of segments\n", s.unreadSegmentBytes);
    }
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

// The listed songs, and the runs of songs left unmeasured.
static std::string jsonSongs(const TuneSummary& s) {
    std::string out = "[";
    for (size_t k = 0; k < s.listed.size(); ++k) {
        const size_t i = static_cast<size_t>(s.listed[k]);
        out += (k ? "," : "") + jsonSong(i, s.songs[i]);
    }
    out += "],\"not_measured\":[";
    for (size_t k = 0; k < s.unlisted.size(); ++k)
        out += (k ? ",[" : "[") + std::to_string(s.unlisted[k].first) + "," + std::to_string(s.unlisted[k].second) + "]";
    return out + "]";
}

static std::string jsonCut(const TuneSummary& s) {
    if (s.cutAt < 0) return "null";
    std::string out = "{\"at\":" + std::to_string(s.cutAt) + ",\"line\":" + jsonString(s.cutLine) + ",\"not_read\":[";
    for (size_t i = 0; i < s.unreadLines.size(); ++i) out += (i ? "," : "") + jsonString(s.unreadLines[i]);
    return out + "],\"not_read_segment_bytes\":" + std::to_string(s.unreadSegmentBytes) + "}";
}

// --lengths-only: per song a line of file, song, length in seconds and how
// it was found, tab-separated; or the file and its song_lengths in JSON.
static void printLengths(const TuneSummary& s, bool json) {
    if (json) {
        std::printf("{\"file\":%s,\"song_lengths\":%s}\n", jsonString(s.file).c_str(), jsonSongs(s).c_str());
        return;
    }
    for (const int32_t index : s.listed) {
        const TuneSummary::Song& song = s.songs[static_cast<size_t>(index)];
        if (song.measured)
            std::printf("%s\t%d\t%.3f\t%s\n", printable(s.file).c_str(), index + 1, seconds(song.length.length_ms),
                        sourceName(song.length.source));
        else
            std::printf("%s\t%d\t-\t-\n", printable(s.file).c_str(), index + 1);
    }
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
    line += ",\"header_cut\":" + jsonCut(s);
    line += ",\"song_lengths\":" + jsonSongs(s) + "}";
    std::printf("%s\n", line.c_str());
}

int command_Info(const InfoOptions& options) {
    int status = 0;
    bool first = true;
    for (const std::string& file : options.files) {
        const std::shared_ptr<const InputBytes> input = input_Read(file);
        if (!input->problem.empty()) {
            report_Error(file, input->problem);
            status = 1;
            continue;
        }
        velmo_status why = VELMO_OK;
        velmo_info* info = velmo_read_info_memory(input->bytes.data(), input->bytes.size(), &why);
        if (!info) {
            report_Error(file, velmo_status_text(why));
            status = 1;
            continue;
        }
        TuneSummary summary;
        summarise(summary, file, *info);
        const bool playable = info->problem == VELMO_OK;
        velmo_free_info(info);
        describeCut(summary, input->bytes);
        if (options.song > summary.songCount) {
            report_Error(file, "no song " + std::to_string(options.song) + " (the tune has " +
                                   std::to_string(summary.songCount) + (summary.songCount == 1 ? " song)" : " songs)"));
            status = 1;
            continue;
        }
        chooseSongs(summary, options.song, options.allSongs);
        if (playable && !measure(summary, file, options.loudness)) {
            status = 1;
            continue;
        }
        if (options.lengthsOnly) {
            printLengths(summary, options.json);
            if (!summary.unlisted.empty())
                report_Error(file, unlistedText(summary.unlisted) + " not measured (--all-songs measures every song)");
        } else if (options.json) {
            printJson(summary);
        } else {
            if (!first) std::printf("\n");
            printText(summary);
        }
        first = false;
        input_Release(file);
        // Nobody would get the rest either; the failure is reported as the tool ends.
        if (!output_FlushStdout().empty()) return 1;
    }
    return status;
}
