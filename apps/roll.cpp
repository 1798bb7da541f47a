// SPDX-License-Identifier: MIT
// velmo roll: plays a song through the library with observation on and draws
// what each voice did in each player period (roll_picture.h).
#include "roll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "roll_picture.h"
#include "session.h"
#include "signals.h"
#include "song.h"
#include "timetext.h"

namespace {

struct RollTexts {
    std::string file, output, length;
    int song = 0;
    int width = 1600, height = 600;
};

bool endsWith(const std::string& name, const char* extension) {
    const size_t n = std::strlen(extension);
    if (name.size() <= n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[name.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != extension[i]) return false;
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The whole picture under a fresh temporary name beside `path`, renamed over
// it when complete, so that a failed write leaves nothing behind; a FIFO or
// a device named as the output is written into as it is.
std::string writePicture(const std::string& path, const std::string& bytes) {
    const std::string cannot = "cannot write " + path + ": ";
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    // Like cp without -f, a file nobody may write is left alone, even by root.
    if (exists && S_ISREG(st.st_mode) && ((st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0))
        return cannot + "it is read-only";
    if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        int error = fd < 0 ? errno : writeAll(fd, bytes) ? 0 : errno;
        if (fd >= 0 && close(fd) != 0 && !error) error = errno;
        return error ? cannot + std::strerror(error) : std::string();
    }
    const size_t slash = path.find_last_of('/');
    std::string temp = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + ".velmo-roll-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return cannot + std::strerror(errno);
    int error = writeAll(fd, bytes) ? 0 : errno;
    // Readable as any file the tool writes: mkstemp makes it private.
    const mode_t mask = umask(0);
    umask(mask);
    if (!error && fchmod(fd, 0666 & ~mask) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (!error) return {};
    std::remove(temp.c_str());
    return cannot + std::strerror(error);
}

// Peak levels of the output in chunks of kChunk frames, for the level strip.
constexpr size_t kChunk = 64;

// What a voice does in a period, as the library reads its chip's registers.
RollVoice voiceOf(const uint8_t* regs, int channel) {
    velmo_channel c{};
    RollVoice v;
    if (velmo_channel_state(regs, channel, VELMO_CLOCK_PAL, &c) != VELMO_OK || c.volume == 0) return v;
    v.volume = static_cast<uint8_t>(c.volume);
    if (c.kind == VELMO_CHANNEL_VOLUME_ONLY) {
        v.sound = RollSound::VolumeOnly;
    } else if (c.kind == VELMO_CHANNEL_TONE) {
        // Distortions 5 and 7 are pure tones; the others sample a noise counter.
        v.sound = c.distortion == 5 || c.distortion == 7 ? RollSound::Tone : RollSound::Noise;
        v.hz = c.hz;
    }
    // The low channel of a joined pair and a tone too high to be heard make no sound of their own.
    return v;
}

// The scale's lines: each A from 27.5 Hz up, named by the library.
std::vector<RollMark> pitchMarks() {
    std::vector<RollMark> marks;
    for (double hz = 27.5; hz < 20000; hz *= 2) {
        velmo_note note{};
        if (velmo_note_of(hz, &note) == VELMO_OK) marks.push_back({hz, note.name});
    }
    return marks;
}

// Consecutive periods drawn as one row: the registers of the first, the end
// of the last. A long song's periods are gathered in groups of a power of
// two, so that the rows stay within a few per pixel column.
struct PeriodGroup {
    uint8_t regs[2][VELMO_CHIP_REGISTERS];
    int64_t endFrame;
    double cycles;
    size_t count;
};

void addPeriod(std::vector<PeriodGroup>& groups, size_t& stride, size_t most, const velmo_period& p) {
    if (!groups.empty() && groups.back().count < stride) {
        PeriodGroup& g = groups.back();
        g.endFrame = p.end_frame;
        g.cycles += p.cycles;
        ++g.count;
        return;
    }
    PeriodGroup g{};
    std::memcpy(g.regs, p.regs, sizeof g.regs);
    g.endFrame = p.end_frame;
    g.cycles = p.cycles;
    g.count = 1;
    groups.push_back(g);
    if (groups.size() <= most) return;
    // Twice as many periods a row: each pair of rows becomes one.
    size_t kept = 0;
    for (size_t i = 0; i < groups.size(); i += 2, ++kept) {
        PeriodGroup merged = groups[i];
        if (i + 1 < groups.size()) {
            merged.endFrame = groups[i + 1].endFrame;
            merged.cycles += groups[i + 1].cycles;
            merged.count += groups[i + 1].count;
        }
        groups[kept] = merged;
    }
    groups.resize(kept);
    stride *= 2;
}

// Plays the song to its end with period records on: one row per period, or
// per group of periods for a song of more than 8 periods a pixel column,
// with the output's peak level beside each. Empty on success, else why not.
std::string roll_Observe(SongStream& stream, RollPicture& picture, int width) {
    velmo_player* player = stream.session.player;
    picture.voices = velmo_voice_count(player);
    picture.marks = pitchMarks();
    velmo_observe_options options{};
    options.what = VELMO_OBSERVE_PERIODS;
    velmo_status status = velmo_observe_start(player, &options);
    if (status != VELMO_OK) return velmo_status_text(status);
    std::vector<PeriodGroup> groups;
    size_t stride = 1;
    const size_t most = 8 * static_cast<size_t>(width);
    std::vector<float> left, right;  // per chunk of frames
    std::vector<int16_t> block(2 * 4096);
    velmo_period batch[256];
    for (size_t n; !stopRequested && (n = song_Next(stream, block.data(), nullptr, 4096)) > 0;) {
        for (size_t i = 0; i < n; i += kChunk) {
            float l = 0, r = 0;
            for (size_t j = i; j < n && j < i + kChunk; ++j) {
                l = std::max(l, std::abs(block[2 * j] / 32768.0f));
                r = std::max(r, std::abs(block[2 * j + 1] / 32768.0f));
            }
            left.push_back(l);
            right.push_back(r);
        }
        for (size_t got; (got = velmo_observe_periods(player, batch, 256)) > 0;)
            for (size_t i = 0; i < got; ++i) addPeriod(groups, stride, most, batch[i]);
    }
    int64_t lost = 0;
    velmo_observe_lost(player, &lost, nullptr);
    velmo_observe_stop(player);
    if (stopRequested) return {};
    if (lost > 0) return "the song's observation lost " + std::to_string(lost) + " periods";
    // Every chunk is 64 frames but the last: a frame's chunk is frame / 64.
    const int64_t chunk = static_cast<int64_t>(kChunk), frames = static_cast<int64_t>(left.size()) * chunk;
    int64_t from = 0;
    double cycles = 0;
    for (const PeriodGroup& g : groups) {
        RollRow row;
        for (int v = 0; v < picture.voices && v < kRollMaxVoices; ++v) row.voices[v] = voiceOf(g.regs[v / 4], v % 4);
        const int64_t to = std::min(g.endFrame, frames);
        for (int64_t c = from / chunk; c * chunk < to; ++c) {
            row.left = std::max(row.left, left[c]);
            row.right = std::max(row.right, right[c]);
        }
        from = std::max(from, to);
        cycles += g.cycles;
        picture.rows.push_back(row);
    }
    if (!picture.rows.empty()) picture.rowSeconds = cycles / VELMO_PAL_CLOCK_HZ / static_cast<double>(picture.rows.size());
    return {};
}

// The corner's text: "Title — Author · song 2 of 3".
std::string cornerText(const velmo_info* info, const std::string& path, int32_t song) {
    std::string text = info && info->title ? info->title : path.substr(path.find_last_of('/') + 1);
    if (info && info->author) text += std::string(" \u2014 ") + info->author;
    const int32_t songs = info && info->songs > 0 ? info->songs : 1;
    text += " \u00b7 song " + std::to_string(song + 1) + " of " + std::to_string(songs);
    return text;
}

int run(const RollTexts& texts) {
    const bool svg = endsWith(texts.output, ".svg");
    if (!svg && !endsWith(texts.output, ".png")) {
        std::fprintf(stderr, "velmo: --output: %s: give a .png or .svg file\n", texts.output.c_str());
        return 2;
    }
    SongChoice choice;
    choice.song = texts.song;
    if (!texts.length.empty()) {
        double seconds = 0;
        if (!time_Parse(texts.length, seconds) || seconds <= 0 || seconds > kMaxSeconds) {
            std::fprintf(stderr, "velmo: --length: '%s' is not a time from 0 to 6 hours (seconds or m:ss)\n",
                         texts.length.c_str());
            return 2;
        }
        choice.lengthMs = std::llround(seconds * 1000);
    }
    // The picture never replaces the tune it shows.
    struct stat in, out;
    if (stat(texts.file.c_str(), &in) == 0 && stat(texts.output.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
        report_Error(texts.output, "cannot write it: it is the tune being drawn");
        return 1;
    }
    std::vector<int32_t> songs;
    SongStream stream;
    if (!choice_Songs(choice, texts.file, songs) || !song_Open(stream, texts.file, songs[0], choice, VoiceChoice{}))
        return 1;
    RollPicture picture;
    std::string problem = roll_Observe(stream, picture, texts.width);
    if (stopRequested) return signals_ExitStatus();
    if (!problem.empty()) {
        report_Error(texts.file, problem);
        return 1;
    }
    picture.corner = cornerText(velmo_get_info(stream.session.player), texts.file, stream.song);
    std::string bytes;
    problem = roll_Draw(picture, texts.width, texts.height, svg ? RollFormat::Svg : RollFormat::Png, bytes);
    if (problem.empty()) problem = writePicture(texts.output, bytes);
    if (problem.empty()) return 0;
    std::fprintf(stderr, "velmo: %s\n", problem.c_str());
    return 1;
}

}  // namespace

std::function<int()> roll_Add(CLI::App& app) {
    auto texts = std::make_shared<RollTexts>();
    CLI::App* roll = app.add_subcommand("roll", "Draw a song as a piano roll (PNG or SVG)");
    roll->add_option("FILE", texts->file, "A QEM tune file")->required();
    roll->add_option("-o,--output", texts->output, "The picture: a .png or .svg file")->required()->type_name("OUT");
    roll->add_option("-s,--song", texts->song, "Song to draw, counted from 1; default: the tune's default song")
        ->check(CLI::Range(1, 65535))
        ->type_name("N");
    roll->add_option("-l,--length", texts->length,
                     "How much of the song to draw, as seconds or m:ss; default: the song's length")
        ->type_name("TIME");
    roll->add_option("--width", texts->width, "Width in pixels (default 1600)")->check(CLI::Range(320, 16384))->type_name("PX");
    roll->add_option("--height", texts->height, "Height in pixels (default 600)")->check(CLI::Range(200, 8192))->type_name("PX");
    return [roll, texts]() { return roll->parsed() ? run(*texts) : -1; };
}
