// SPDX-License-Identifier: MIT
#include "dump.h"

#include <velmo/velmo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "session.h"
#include "song.h"
#include "timetext.h"

// Registers the dump subcommand, then plays a song and prints what the sound chips and the
// processor did in each period. The options live in one heap object that the command-line parser
// fills and dump_Run reads afterwards. dump_Run checks them, reads the tune's facts in a short
// session of its own, and hands over to dumpRows or profile. Both go through playObserved, which
// renders the song, throws the sound away and passes each recorded period to a callback. Rows
// decode the chip registers into voices and print them as text, CSV or JSON, while the profile
// only adds up cycles.
struct DumpOptions {
    std::string file;
    int song = 0;  // from 1; 0: the tune's default song (for --profile: every song)
    std::string length;
    std::string format = "text";
    bool everyFrame = false;
    bool profile = false;
};

// Defined here because delete needs the complete type, which this file alone lays out.
void DumpOptionsDeleter::operator()(DumpOptions* options) const { delete options; }

// The parser keeps references to the fields of `o` and writes them later, during parsing. They
// stay valid when DumpCommand is returned because the options sit on the heap and only the pointer
// moves. The result must therefore outlive the parse.
DumpCommand dump_Add(CLI::App& app) {
    DumpCommand d{nullptr, std::unique_ptr<DumpOptions, DumpOptionsDeleter>(new DumpOptions)};
    DumpOptions& o = *d.options;
    d.command = app.add_subcommand("dump", "Show what a song does with the sound chips, period by period");
    d.command->add_option("FILE", o.file, "QEM tune file")->required();
    // The range check keeps 0 from being typed, so 0 can stand for "not given".
    d.command
        ->add_option("-s,--song", o.song,
                     "Song, counted from 1; default: the tune's default song (with --profile: every song)")
        ->check(CLI::Range(1, 65535))
        ->type_name("N");
    d.command
        ->add_option("-l,--length", o.length,
                     "How much of the song, as seconds or m:ss; default: the length a render uses")
        ->type_name("TIME");
    d.command->add_option("--format", o.format, "text (a row when something changes), csv or json (a row a period)")
        ->check(CLI::IsMember({"text", "csv", "json"}))
        ->type_name("FORMAT");
    d.command->add_flag("--every-frame", o.everyFrame, "(text) a row for every period, changed or not");
    d.command->add_flag("--profile", o.profile,
                        "Instead of rows: per song, the mean and highest share of a period the player "
                        "routine (and for types D and S the main program) needs");
    return d;
}

namespace {

// One clock serves both directions: cycles to printed seconds, and the song's length to the last
// cycle in playObserved. voiceOf decodes pitches with the PAL clock as well, so times and
// frequencies agree.
constexpr double kMachineHz = VELMO_PAL_CLOCK_HZ;

// ---- one voice, one chip, in words -------------------------------------------

// The noise a distortion (AUDC bits 7..5) samples, or "pure"; AUDCTL bit 7
// shortens the 17-bit counter to 9 bits.
const char* distortionWord(int distortion, bool nineBit) {
    // Values 5 and 7 fall to the default and are both pure tones; 1 and 3 select the same noise.
    // Only 0 and 4 use the long counter, so only they depend on `nineBit`.
    switch (distortion) {
        case 0: return nineBit ? "noise5+9" : "noise5+17";
        case 1:
        case 3: return "noise5";
        case 2: return "noise5+4";
        case 4: return nineBit ? "noise9" : "noise17";
        case 6: return "noise4";
        default: return "pure";
    }
}

const char* kindWord(velmo_channel_kind kind) {
    switch (kind) {
        case VELMO_CHANNEL_VOLUME_ONLY: return "volume-only";
        case VELMO_CHANNEL_JOINED_LOW: return "joined";
        case VELMO_CHANNEL_TOO_HIGH: return "too-high";
        default: return "tone";
    }
}

// The clock arrangement of AUDCTL: the base clock, joined pairs, channels on
// the 1.79 MHz machine clock, high-pass filters and the 9-bit noise.
std::string clockWords(uint8_t audctl) {
    std::string w = (audctl & 0x01) ? "15k" : "64k";
    if (audctl & 0x10) w += " 1+2";
    if (audctl & 0x08) w += " 3+4";
    if (audctl & 0x40) w += " 1@1.79M";
    if (audctl & 0x20) w += " 3@1.79M";
    if (audctl & 0x04) w += " hp1/3";
    if (audctl & 0x02) w += " hp2/4";
    if (audctl & 0x80) w += " poly9";
    return w;
}

struct Voice {
    velmo_channel ch;
    bool hasNote;
    velmo_note note;
    const char* distortion;
    bool silent;  // volume 0: nothing of it is heard
};

// `channel` runs from 0 to 3 within one chip's registers. The struct starts zeroed, so a voice
// without a note holds no leftovers.
Voice voiceOf(const uint8_t* regs, int channel) {
    Voice v{};
    velmo_channel_state(regs, channel, VELMO_CLOCK_PAL, &v.ch);
    v.distortion = distortionWord(v.ch.distortion, regs[VELMO_REG_AUDCTL] & 0x80);
    v.silent = v.ch.volume == 0;
    // The note is looked up only for a plain tone. For the other kinds `hasNote` is false and
    // `note` must not be printed.
    v.hasNote = v.ch.kind == VELMO_CHANNEL_TONE && velmo_note_of(v.ch.hz, &v.note) == VELMO_OK;
    return v;
}

std::string format(const char* pattern, double a) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

// "D#4+31": the note and its cents, rounded.
std::string noteText(const velmo_note& n) {
    // %+d always writes the sign, which separates the note from its cents: 31.4 cents after D#4
    // give "D#4+31", and a rounded zero gives "+0".
    char text[24];
    std::snprintf(text, sizeof text, "%s%+d", n.name, int(std::lround(n.cents)));
    return text;
}

// One period, with each voice decoded.
struct Row {
    velmo_period period;
    std::vector<Voice> voices;  // 4 per chip
};

// Voices are stored chip by chip, so on a stereo tune indexes 0 to 3 belong to the first chip and
// 4 to 7 to the second. The headers number them 1 to 8 in the same order.
Row rowOf(const velmo_period& p) {
    Row r{p, {}};
    for (int c = 0; c < p.chips; ++c)
        for (int ch = 0; ch < 4; ++ch) r.voices.push_back(voiceOf(p.regs[c], ch));
    return r;
}

double seconds(int64_t cycle) { return double(cycle) / kMachineHz; }
// A period without processor cycles counts as a share of 0 rather than dividing by zero.
double share(uint32_t cycles, uint32_t of) { return of == 0 ? 0.0 : double(cycles) / of; }

// "1:02.345"
std::string clockText(int64_t cycle) {
    // Rounded down, so a row is never stamped later than its period began. 62345 ms splits into 1
    // minute, 2 seconds and 345 ms.
    const int64_t ms = int64_t(std::floor(seconds(cycle) * 1000));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", (long long)(ms / 60000), (long long)(ms / 1000 % 60),
                  (long long)(ms % 1000));
    return text;
}

// ---- text ------------------------------------------------------------------------

constexpr int kCellWidth = 28;
// The hex value and its space take 4 characters, which leaves 26 for the clock words.
constexpr int kClockWidth = 30;

// Only widens: text longer than the column is kept whole and pushes the rest of its row to the
// right.
std::string padded(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// "D#4+31    316.7 A pure": note, Hz, volume (hex), distortion.
std::string voiceCell(const Voice& v) {
    // A silent voice shows the same dash whatever its pitch or distortion. As dumpRows compares
    // these cells, register changes at volume 0 do not cause a new row.
    if (v.silent) return padded("-", kCellWidth);
    char text[64];
    const char* vol = "0123456789ABCDEF";
    if (v.ch.kind == VELMO_CHANNEL_VOLUME_ONLY) {
        std::snprintf(text, sizeof text, "%-7s %8s %c %s", "", "", vol[v.ch.volume], "volume-only");
    } else {
        // A tone for which no note was found leaves this column blank and still shows its
        // frequency.
        const std::string note = v.hasNote                                    ? noteText(v.note)
                                 : v.ch.kind == VELMO_CHANNEL_JOINED_LOW ? "joined"
                                 : v.ch.kind == VELMO_CHANNEL_TOO_HIGH   ? "too-high"
                                                                         : "";
        // From 99999.95 on, one decimal would round to six digits before the point, so the decimal
        // is dropped. A frequency of zero or less prints as blank.
        const std::string hz = v.ch.hz <= 0 ? "" : format(v.ch.hz < 99999.95 ? "%.1f" : "%.0f", v.ch.hz);
        std::snprintf(text, sizeof text, "%-7s %8s %c %s", note.c_str(), hz.c_str(), vol[v.ch.volume], v.distortion);
    }
    return padded(text, kCellWidth);
}

// Type S shows only the main program, type D both parts, and other types only the player routine.
// The share is of the period's processor_cycles, not of its full length. profile picks its parts
// by the same rule.
std::string cpuCell(const velmo_period& p, char type) {
    std::string s;
    if (type != 'S') {
        s += format("player %5.0f", p.player_cycles) + format(" %5.1f%%", 100 * share(p.player_cycles, p.processor_cycles));
    }
    if (type == 'D' || type == 'S') {
        if (!s.empty()) s += "  ";
        s += format("main %5.0f", p.main_cycles) + format(" %5.1f%%", 100 * share(p.main_cycles, p.processor_cycles));
    }
    return s;
}

// What a row shows of the chips, without its time and processor time: a
// text row is printed when this changes.
std::string chipsText(const Row& r) {
    std::string s;
    for (const Voice& v : r.voices) s += " | " + voiceCell(v);
    for (int c = 0; c < r.period.chips; ++c) {
        const uint8_t audctl = r.period.regs[c][VELMO_REG_AUDCTL];
        char hex[8];
        std::snprintf(hex, sizeof hex, "$%02X ", audctl);
        s += " | " + padded(hex + clockWords(audctl), kClockWidth);
    }
    return s;
}

// The widths here, 9 for the time and then the cell constants, must match those used in chipsText
// and dumpRows, or the titles drift away from their columns.
std::string textHeader(int chips, char type) {
    std::string s = padded("time", 9);
    for (int v = 0; v < 4 * chips; ++v) s += " | " + padded("voice " + std::to_string(v + 1), kCellWidth);
    for (int c = 0; c < chips; ++c) s += " | " + padded(chips == 1 ? "AUDCTL" : "AUDCTL " + std::to_string(c + 1), kClockWidth);
    s += std::string(" | ") + (type == 'S' ? "cycles" : "cycles and share of the period");
    return s + "\n";
}

// ---- csv and json ------------------------------------------------------------

std::string number(double v, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// The order of names must follow csvRow exactly: 5 leading columns, 6 per voice, 2 per chip and 4
// at the end. That makes 5 + 24 + 2 + 4 = 35 for mono and 5 + 48 + 4 + 4 = 61 for stereo.
std::string csvHeader(int chips) {
    std::string s = "time,period,start_cycle,cycles,processor_cycles";
    for (int v = 1; v <= 4 * chips; ++v) {
        const std::string p = ",v" + std::to_string(v) + "_";
        s += p + "kind" + p + "hz" + p + "note" + p + "cents" + p + "volume" + p + "distortion";
    }
    for (int c = 1; c <= chips; ++c) s += ",audctl" + std::to_string(c) + ",clock" + std::to_string(c);
    return s + ",player_cycles,player_share,main_cycles,main_share\n";
}

std::string csvRow(const Row& r) {
    const velmo_period& p = r.period;
    std::string s = number(seconds(p.start_cycle), 6) + "," + std::to_string(p.index) + "," +
                    std::to_string(p.start_cycle) + "," + std::to_string(p.cycles) + "," +
                    std::to_string(p.processor_cycles);
    for (const Voice& v : r.voices) {
        // A voice without a note leaves the note and cents fields empty but keeps their commas, so
        // the column count stays fixed. Silent voices are written out in full, with volume 0.
        s += std::string(",") + kindWord(v.ch.kind) + "," + number(v.ch.hz, 3) + "," + (v.hasNote ? v.note.name : "") +
             "," + (v.hasNote ? number(v.note.cents, 1) : "") + "," + std::to_string(v.ch.volume) + "," + v.distortion;
    }
    for (int c = 0; c < p.chips; ++c)
        s += "," + std::to_string(p.regs[c][VELMO_REG_AUDCTL]) + "," + clockWords(p.regs[c][VELMO_REG_AUDCTL]);
    s += "," + std::to_string(p.player_cycles) + "," + number(share(p.player_cycles, p.processor_cycles), 5) + "," +
         std::to_string(p.main_cycles) + "," + number(share(p.main_cycles, p.processor_cycles), 5);
    return s + "\n";
}

// Builds one complete object per line, with no enclosing array, so a reader can take the output
// line by line. Where CSV leaves a field empty, a missing note or cents value is null here.
std::string jsonRow(const Row& r) {
    const velmo_period& p = r.period;
    std::string s = "{\"time\":" + number(seconds(p.start_cycle), 6) + ",\"period\":" + std::to_string(p.index) +
                    ",\"start_cycle\":" + std::to_string(p.start_cycle) + ",\"cycles\":" + std::to_string(p.cycles) +
                    ",\"processor_cycles\":" + std::to_string(p.processor_cycles) + ",\"voices\":[";
    for (size_t i = 0; i < r.voices.size(); ++i) {
        const Voice& v = r.voices[i];
        s += std::string(i ? "," : "") + "{\"kind\":\"" + kindWord(v.ch.kind) + "\",\"hz\":" + number(v.ch.hz, 3) +
             ",\"note\":" + (v.hasNote ? "\"" + std::string(v.note.name) + "\"" : "null") +
             ",\"cents\":" + (v.hasNote ? number(v.note.cents, 1) : "null") +
             ",\"volume\":" + std::to_string(v.ch.volume) + ",\"distortion\":\"" + v.distortion + "\"}";
    }
    s += "],\"audctl\":[";
    for (int c = 0; c < p.chips; ++c) s += (c ? "," : "") + std::to_string(p.regs[c][VELMO_REG_AUDCTL]);
    s += "],\"clock\":[";
    for (int c = 0; c < p.chips; ++c) s += std::string(c ? "," : "") + "\"" + clockWords(p.regs[c][VELMO_REG_AUDCTL]) + "\"";
    s += "],\"player_cycles\":" + std::to_string(p.player_cycles) +
         ",\"player_share\":" + number(share(p.player_cycles, p.processor_cycles), 5) +
         ",\"main_cycles\":" + std::to_string(p.main_cycles) +
         ",\"main_share\":" + number(share(p.main_cycles, p.processor_cycles), 5);
    return s + "}\n";
}

// ---- playing the song ------------------------------------------------------

// Plays the song to its end (or `lengthMs`) with observation on, handing
// each period that begins within the song to `each`. False after reporting
// why not.
template <class Each>
bool playObserved(const std::string& path, int32_t song, int64_t lengthMs, Each&& each) {
    SongChoice choice;
    choice.lengthMs = lengthMs;
    SongStream stream;
    VoiceChoice exact;  // the sound itself is not kept: the plain chip output costs least
    exact.exact = true;
    if (!song_Open(stream, path, song, choice, exact)) return false;
    velmo_player* player = stream.session.player;
    // Room for a whole block's periods, even at one period a scanline.
    const velmo_observe_options o{VELMO_OBSERVE_PERIODS, 1u << 16, 0};
    // Observation starts before the first block is rendered, so the song's opening periods are
    // recorded too.
    if (velmo_observe_start(player, &o) != VELMO_OK) {
        report_Error(path, velmo_status_text(VELMO_ERROR_MEMORY));
        return false;
    }
    // The last block can run past the song's end; periods starting at or after this cycle are
    // dropped below.
    const int64_t endCycle = int64_t(std::floor(double(stream.end.length_ms) / 1000 * kMachineHz));
    std::vector<int16_t> pcm(2 * 4410);
    std::vector<velmo_period> periods(1024);
    for (bool more = true; more;) {
        // The recorded periods are collected even after the call that returns no more sound, so
        // those left from the end of the song are not missed.
        more = song_Next(stream, pcm.data(), nullptr, 4410) > 0;
        // Emptied in batches of up to 1024 until nothing is left, which frees the recorder's room
        // before the next block.
        for (size_t n; (n = velmo_observe_periods(player, periods.data(), periods.size())) > 0;)
            for (size_t i = 0; i < n; ++i)
                if (periods[i].start_cycle < endCycle) each(periods[i]);
    }
    int64_t lost = 0;
    velmo_observe_lost(player, &lost, nullptr);
    // Gaps are known only at the end, when `each` has already seen the periods that were kept. A
    // caller that prints as it goes has then written its rows and can only return a failure
    // status.
    if (lost != 0) {
        report_Error(path, std::to_string(lost) + " periods went unrecorded");
        return false;
    }
    return true;
}

struct TuneFacts {
    char type = 'B';
    int chips = 1;
    int songs = 1;
    int defaultSong = 0;
    std::string title;
};

// Opens a session just for these facts and lets it go on return; playObserved opens the tune
// afresh for each song. The title is copied into a string so that it outlives the session.
bool factsOf(const std::string& path, TuneFacts& f) {
    Session s;
    const std::string problem = session_Open(s, path);
    if (!problem.empty()) {
        report_Error(path, problem);
        return false;
    }
    const velmo_info* info = velmo_get_info(s.player);
    f.type = info->type;
    f.chips = info->stereo ? 2 : 1;
    f.songs = s.songCount;
    f.defaultSong = s.defaultSong;
    f.title = info->title ? info->title : "";
    return true;
}

int dumpRows(const DumpOptions& o, const TuneFacts& f, int32_t song, int64_t lengthMs) {
    // Starts empty, which chipsText never returns as there is at least one chip, so the first
    // period always gets a row.
    std::string last;
    const bool text = o.format == "text";
    if (text) {
        std::printf("%s: song %d of %d, type %c, %s%s%s\n", o.file.c_str(), song + 1, f.songs, f.type,
                    f.chips == 2 ? "stereo" : "mono", f.title.empty() ? "" : ", ", f.title.c_str());
        std::fputs(textHeader(f.chips, f.type).c_str(), stdout);
    } else if (o.format == "csv") {
        std::fputs(csvHeader(f.chips).c_str(), stdout);
    }
    const bool ok = playObserved(o.file, song, lengthMs, [&](const velmo_period& p) {
        const Row r = rowOf(p);
        if (o.format == "csv") {
            std::fputs(csvRow(r).c_str(), stdout);
        } else if (o.format == "json") {
            std::fputs(jsonRow(r).c_str(), stdout);
        } else {
            std::string chips = chipsText(r);
            // Leaves the callback for this period only; playback goes on. Processor time is not
            // part of the comparison, so a change in it alone prints nothing.
            if (!o.everyFrame && chips == last) return;
            const std::string line = padded(clockText(p.start_cycle), 9) + chips + " | " + cpuCell(p, f.type);
            std::printf("%s\n", line.c_str());
            last = std::move(chips);
        }
    });
    return ok ? 0 : 1;
}

// ---- the profile -------------------------------------------------------------

struct Share {
    // Sums are 64-bit: at about 1.79 million cycles a second 32 bits would overflow after some 40
    // minutes, and --length allows 6 hours.
    uint64_t cycles = 0, of = 0;  // over the song
    double highest = 0;
    uint32_t highestCycles = 0;
    int64_t highestAt = 0;

    void add(uint32_t c, uint32_t periodOf, int64_t at) {
        cycles += c;
        of += periodOf;
        const double s = share(c, periodOf);
        // A strict comparison keeps the earliest of equal peaks, so `highestAt` is where the
        // highest share first occurs.
        if (s > highest) highest = s, highestCycles = c, highestAt = at;
    }
    // Weighted by cycles, not an average of the shares: 1000 of 10000 and then 6000 of 20000 give
    // 7000 / 30000, about 23.3%, not 20%.
    double mean() const { return of == 0 ? 0.0 : double(cycles) / double(of); }
};

std::string shareText(const char* what, const Share& s) {
    return std::string(what) + " mean " + number(100 * s.mean(), 1) + "%, highest " + number(100 * s.highest, 1) +
           "% (" + std::to_string(s.highestCycles) + " cycles at " + clockText(s.highestAt) + ")";
}

int profile(const DumpOptions& o, const TuneFacts& f, const std::vector<int32_t>& songs, int64_t lengthMs) {
    const bool hasPlayer = f.type != 'S', hasMain = f.type == 'D' || f.type == 'S';
    if (o.format == "text") std::printf("%s: type %c; shares of the processor's cycles in each period\n", o.file.c_str(), f.type);
    if (o.format == "csv") std::printf("song,periods,player_mean,player_highest,main_mean,main_highest\n");
    int status = 0;
    for (int32_t song : songs) {
        Share player, mainProgram;
        int64_t periods = 0;
        // Both parts are summed for every type; whether one is printed is decided afterwards by
        // `hasPlayer` and `hasMain`.
        if (!playObserved(o.file, song, lengthMs, [&](const velmo_period& p) {
                ++periods;
                player.add(p.player_cycles, p.processor_cycles, p.start_cycle);
                mainProgram.add(p.main_cycles, p.processor_cycles, p.start_cycle);
            })) {
            // A failed song prints no figures, since its sums may be incomplete. The remaining
            // songs still run and the exit status becomes 1.
            status = 1;
            continue;
        }
        if (o.format == "text") {
            std::string line = "  song " + std::to_string(song + 1) + ": " + std::to_string(periods) + " periods";
            if (hasPlayer) line += "; " + shareText("player routine", player);
            if (hasMain) line += "; " + shareText("main program", mainProgram);
            std::printf("%s\n", line.c_str());
        } else if (o.format == "csv") {
            std::printf("%d,%lld,%s,%s,%s,%s\n", song + 1, (long long)periods,
                        hasPlayer ? number(player.mean(), 5).c_str() : "", hasPlayer ? number(player.highest, 5).c_str() : "",
                        hasMain ? number(mainProgram.mean(), 5).c_str() : "", hasMain ? number(mainProgram.highest, 5).c_str() : "");
        } else {
            // Each key is built with a leading comma, so the result can follow "periods" directly.
            // A part the tune type lacks gets null for its mean and highest and no peak details.
            const auto part = [](const char* name, bool has, const Share& s) {
                const std::string k = std::string(",\"") + name;
                if (!has) return k + "_mean\":null" + k + "_highest\":null";
                return k + "_mean\":" + number(s.mean(), 5) + k + "_highest\":" + number(s.highest, 5) + k +
                       "_highest_cycles\":" + std::to_string(s.highestCycles) + k + "_highest_at\":" +
                       number(seconds(s.highestAt), 6);
            };
            std::printf("{\"song\":%d,\"periods\":%lld%s%s}\n", song + 1, (long long)periods,
                        part("player", hasPlayer, player).c_str(), part("main", hasMain, mainProgram).c_str());
        }
    }
    return status;
}

}  // namespace

// Options are checked before the tune is opened: a usage mistake returns 2, a problem with the
// file or song returns 1.
int dump_Run(const DumpCommand& dump) {
    const DumpOptions& o = *dump.options;
    int64_t lengthMs = -1;
    if (!o.length.empty()) {
        double s = 0;
        // Less than a millisecond is refused because the length is passed on in whole
        // milliseconds, where 0.0004 s would round to 0. Without --length the value stays -1,
        // which asks for the library's own length.
        if (!time_Parse(o.length, s) || s * 1000 < 1 || s > kMaxSeconds) {
            std::fprintf(stderr, "velmo: --length: '%s' is not a time from 0.001 seconds to 6 hours\n", o.length.c_str());
            return 2;
        }
        lengthMs = std::llround(s * 1000);
    }
    if (o.everyFrame && o.format != "text") {
        std::fprintf(stderr, "velmo: --every-frame: only for --format text (csv and json have a row a period)\n");
        return 2;
    }
    TuneFacts f;
    if (!factsOf(o.file, f)) return 1;
    if (o.song > f.songs) {
        report_Error(o.file, "no song " + std::to_string(o.song) + " (the tune has " + std::to_string(f.songs) +
                                 (f.songs == 1 ? " song)" : " songs)"));
        return 1;
    }
    std::vector<int32_t> songs;
    // Turns the user's count from 1 into an index from 0, so --song 3 plays index 2. Without
    // --profile the list holds exactly one song, which is why dumpRows can be given songs[0].
    if (o.song > 0) songs.push_back(o.song - 1);
    else if (o.profile) for (int32_t s = 0; s < f.songs; ++s) songs.push_back(s);
    else songs.push_back(f.defaultSong);
    if (o.profile) return profile(o, f, songs, lengthMs);
    return dumpRows(o, f, songs[0], lengthMs);
}
