// SPDX-License-Identifier: MIT
// velmo roll: plays a song through the library with observation on and draws
// what each voice did in each player period (roll_picture.h).
#include "roll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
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

// The whole picture under a fresh temporary name beside `path`, renamed over
// it when complete: an interrupted or failed write leaves nothing behind.
std::string writePicture(const std::string& path, const std::string& bytes) {
    const std::string cannot = "cannot write " + path + ": ";
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), W_OK) != 0)
        return cannot + "it is read-only";
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string temp = dir + ".velmo-roll-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return cannot + std::strerror(errno);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    int error = left > 0 ? (errno ? errno : EIO) : 0;
    // The picture is readable as any file the tool writes (mkstemp makes it private).
    const mode_t mask = umask(0);
    umask(mask);
    if (!error && fchmod(fd, 0666 & ~mask) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (!error) return {};
    std::remove(temp.c_str());
    return cannot + std::strerror(error);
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
    std::string problem = roll_Observe(stream, picture);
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
