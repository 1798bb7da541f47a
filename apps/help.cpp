// SPDX-License-Identifier: MIT
#include "help.h"

#include <SDL.h>
#include <ebur128.h>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <taglib.h>
#include <unistd.h>
#include <velmo/velmo.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <sstream>

namespace {

// Names follow a two-space margin, so one of up to 27 characters fits before this column with at
// least one space after it.
constexpr size_t kNameColumn = 30;  // where the descriptions begin

// Asks the terminal on standard output first. When output goes to a pipe or file the ioctl fails
// and COLUMNS is tried; text that is not a number parses as 0, misses the range, and leaves 80.
// Widths under 40 are passed over in both places.
size_t terminalWidth() {
    struct winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const long n = std::strtol(columns, nullptr, 10);
        if (n >= 40 && n <= 1000) return static_cast<size_t>(n);
    }
    return 80;
}

// The overrides turn CLI11's options and subcommands into name and description pairs and lay both
// out through line(), so they share one column. The width is fixed at construction and does not
// follow a later resize.
class WrappingFormatter : public CLI::Formatter {
public:
    explicit WrappingFormatter(size_t width) : width_(width) { column_width(kNameColumn); }

    std::string make_option(const CLI::Option* opt, bool positional) const override {
        return line(make_option_name(opt, positional) + make_option_opts(opt), make_option_desc(opt));
    }
    // The value an option takes, without the validators and exclusions that
    // CLI11 would list beside it (the descriptions say what is allowed).
    std::string make_option_opts(const CLI::Option* opt) const override {
        // A positional's own name already stands for its value, so only a repeat mark is added,
        // when it accepts more than one.
        if (opt->get_positional()) return opt->get_expected_max() > 1 ? " ..." : "";
        // A type size of 0 marks a flag, which takes no value to show.
        if (opt->get_type_size() == 0) return {};
        const std::string name = opt->get_type_name();  // "N:INT in [1 - 65535]" with a check
        // Cuts at the first colon, so "N:INT in [1 - 65535]" gives " N". Without a colon, find
        // returns npos and substr keeps the whole name.
        return " " + name.substr(0, name.find(':'));
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        return line(sub->get_display_name(), sub->get_description());
    }
    std::string make_description(const CLI::App* app) const override {
        const std::string text = app->get_description();
        return text.empty() ? std::string() : help_Wrap(text, 0, width_) + "\n\n";
    }

    // Lines of prose wrapped; indented lines (examples) kept as they are.
    std::string make_footer(const CLI::App* app) const override {
        std::string out;
        std::istringstream lines(app->get_footer());
        // help_Wrap collapses runs of spaces, so aligned example lines must bypass it. Each line
        // is wrapped separately, which keeps the footer's own line breaks.
        for (std::string line; std::getline(lines, line);)
            out += (line.empty() || line[0] == ' ' ? line : help_Wrap(line, 0, width_)) + "\n";
        return out;
    }

private:
    // "  NAME   description", the description wrapped beside the name column,
    // or below the name when the name is too wide for it.
    std::string line(const std::string& name, const std::string& description) const {
        std::string out = "  " + name;
        if (description.empty()) return out + "\n";
        // A 27-character name makes 29 with the margin and gets one space; at 28 no gap would be
        // left, so the description moves to the next line.
        if (out.size() + 1 > kNameColumn)
            out += "\n" + std::string(kNameColumn, ' ');
        else
            out += std::string(kNameColumn - out.size(), ' ');
        // help_Wrap does not indent its first line; the padding above has already brought it to
        // the column.
        return out + help_Wrap(description, kNameColumn, width_) + "\n";
    }
    size_t width_;
};

// Whether the linked library resamples: a rate other than 44100 Hz is
// refused by a build without the resampler.
bool hasResampler() {
    // A player that cannot be created counts as having no resampler.
    velmo_player* player = velmo_create();
    const bool yes = player && velmo_set_output_rate(player, 48000) == VELMO_OK;
    velmo_close(player);
    return yes;
}

// Two decimal digits each for minor and patch: 10300 gives 10300 / 10000 = 1, 103 % 100 = 3 and
// 10300 % 100 = 0, so "1.3.0".
std::string versionText(int v) {
    return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." + std::to_string(v % 100);
}

}  // namespace

// Zero or a negative width looks the terminal up here, once.
std::shared_ptr<CLI::Formatter> help_Formatter(int width) {
    return std::make_shared<WrappingFormatter>(width > 0 ? static_cast<size_t>(width) : terminalWidth());
}

// Greedy filling: each word goes on the current line if it fits. Reading by whitespace also drops
// line breaks and repeated spaces in the text, and lengths are counted in bytes.
std::string help_Wrap(const std::string& text, size_t indent, size_t width) {
    // The comparison keeps the unsigned subtraction from wrapping around. At least 20 columns
    // remain for text, so indent 30 with width 40 yields lines of up to 50.
    const size_t room = width > indent + 20 ? width - indent : 20;
    std::string out;
    std::istringstream words(text);
    size_t used = 0;
    for (std::string word; words >> word;) {
        // With room 20 and 15 used, a 4-letter word still fits (15 + 1 + 4) and a 5-letter one
        // breaks. Testing used > 0 keeps an overlong first word from producing an empty line
        // before it.
        if (used > 0 && used + 1 + word.size() > room) {
            out += "\n" + std::string(indent, ' ');
            used = 0;
        } else if (used > 0) {
            out += ' ';
            ++used;
        }
        out += word;
        used += word.size();
    }
    return out;
}

// As a footer, the lines starting with a space pass through make_footer unchanged, while the
// closing lines at the margin are wrapped.
std::string help_Examples() {
    return "EXAMPLES:\n"
           "  velmo tune.qem                      play a tune (its default song)\n"
           "  velmo play -a --shuffle --repeat *.qem\n"
           "                                      every song of every tune, shuffled, endlessly\n"
           "  velmo play --volume -6dB tune.qem   play 6 dB quieter\n"
           "  velmo info -a tune.qem              every song's length and how it was found\n"
           "  velmo info --json tune.qem | jq .title\n"
           "  velmo render tune.qem -o tune.flac -l 1:30 -f 5\n"
           "                                      90 seconds, the last 5 fading out\n"
           "  cat tune.qem | velmo info -         a tune from standard input\n"
           "\n"
           "Times: 90, 90s, 1.5, m:ss(.fff) or h:mm:ss(.fff), at most 6:00:00.\n"
           "Songs are counted from 1. Exit status: 0 on success, 1 when a file fails, 2 on a usage error.";
}

std::string help_Version(const char* toolVersion) {
    SDL_version sdl;
    // Fills in the version of the SDL library linked at run time, which can differ from the
    // headers.
    SDL_GetVersion(&sdl);
    int major = 0, minor = 0, patch = 0;
    ebur128_get_version(&major, &minor, &patch);
    std::string out = std::string("velmo ") + toolVersion + " (library " + versionText(velmo_version()) + ")\n";
    out += "built in: resampler: ";
    out += hasResampler() ? "yes (libsoxr)" : "no (44100 Hz only)";
    out += "; loudness: libebur128 " + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(patch);
    // These macros give the TagLib headers' version at compile time, unlike the run-time queries
    // for the other libraries.
    out += "; tags: TagLib " + std::to_string(TAGLIB_MAJOR_VERSION) + "." + std::to_string(TAGLIB_MINOR_VERSION) +
           "." + std::to_string(TAGLIB_PATCH_VERSION);
    out += "; audio device: SDL " + std::to_string(sdl.major) + "." + std::to_string(sdl.minor) + "." +
           std::to_string(sdl.patch);
    out += "; sound files: " + std::string(sf_version_string());
    return out;
}
