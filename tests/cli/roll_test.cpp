// SPDX-License-Identifier: MIT
// velmo roll: the pictures it writes, read back (PNG with cairo, SVG with an
// XML parser), and its refusals.
#include <cairo.h>
#include <expat.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "../../apps/roll_picture.h"
#include "cli_support.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // row by row, 0xRRGGBB
    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

Picture readPng(const std::string& path) {
    Picture p;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        p.width = cairo_image_surface_get_width(s);
        p.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.rgb.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
    }
    cairo_surface_destroy(s);
    return p;
}

// Pixels of exactly this colour, within columns [x0, x1).
size_t countColour(const Picture& p, uint32_t rgb, int x0 = 0, int x1 = -1) {
    size_t n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = x0; x < (x1 < 0 ? p.width : x1); ++x) n += p.at(x, y) == rgb;
    return n;
}

// The mean height of the pixels of this colour within columns [x0, x1); -1 without any.
double meanRow(const Picture& p, uint32_t rgb, int x0, int x1) {
    double sum = 0;
    size_t n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = x0; x < x1; ++x)
            if (p.at(x, y) == rgb) sum += y, ++n;
    return n ? sum / static_cast<double>(n) : -1;
}

// Pixels of a voice in any of its colours (volumes 1 to 15).
size_t voicePixels(const Picture& p, int voice) {
    size_t n = 0;
    for (int volume = 1; volume <= 15; ++volume) n += countColour(p, roll_VoiceColour(voice, volume));
    return n;
}

struct PngCase {
    const char* name;
    std::string tune;
    std::vector<std::string> options;
    int width, height;                          // the size asked (or the default)
    std::vector<std::pair<int, int>> sounding;  // (voice, volume) drawn as a tone
    std::vector<int> absent;                    // voices with no pixel at all
};

}  // namespace

// Each tune's voices in their colours at their volumes, nothing of the
// others, at the size asked.
TEST(CliRoll, PngHasTheAskedSizeAndEachSoundingVoiceInItsColour) {
    const std::vector<PngCase> cases = {
        // One voice at full volume (AUDC $AF).
        {"beeps", fixture("beeps.qem"), {"-s", "1", "-l", "3", "--width", "640", "--height", "300"}, 640, 300, {{0, 15}}, {1, 2, 3}},
        {"default size", fixture("beeps.qem"), {"-l", "2"}, 1600, 600, {{0, 15}}, {1, 2, 3}},
        // Volume 8 on the first chip's voice 1, 12 on the second chip's (voice 5).
        {"stereo", fixture("stereo.qem"), {"-l", "3", "--width", "900", "--height", "420"}, 900, 420, {{0, 8}, {4, 12}}, {1, 2, 3, 5, 6, 7}},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {"roll", c.tune, "-o", dir / "roll.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = runVelmo(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(dir.list(), std::vector<std::string>{"roll.png"});
        const Picture p = readPng(dir / "roll.png");
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        for (auto [voice, volume] : c.sounding) {
            // A bar a few pixels high across most of the width.
            EXPECT_GT(countColour(p, roll_VoiceColour(voice, volume)), static_cast<size_t>(c.width))
                << "voice " << voice + 1 << " at volume " << volume;
            for (int other = 1; other <= 15; ++other)
                if (other != volume) {
                    EXPECT_EQ(countColour(p, roll_VoiceColour(voice, other)), 0u) << other;
                }
        }
        for (int voice : c.absent) {
            EXPECT_EQ(voicePixels(p, voice), 0u) << "voice " << voice + 1;
        }
    }
}

// Time runs across and pitch up: the beeps' divider grows each frame, so
// their pitch falls from 487 Hz to about 150 Hz over three seconds and the
// bar descends from left to right.
TEST(CliRoll, FallingPitchDescendsAcrossThePicture) {
    TempDir dir;
    RunResult r = runVelmo({"roll", fixture("beeps.qem"), "-s", "1", "-l", "3", "-o", dir / "roll.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture p = readPng(dir / "roll.png");
    const uint32_t colour = roll_VoiceColour(0, 15);
    const double early = meanRow(p, colour, p.width / 5, 2 * p.width / 5);
    const double late = meanRow(p, colour, 3 * p.width / 5, 4 * p.width / 5);
    ASSERT_GE(early, 0);
    ASSERT_GE(late, 0);
    EXPECT_LT(early + 20, late);
}

// The beeps sound all the time: at any length and width their bar runs
// across the whole picture, also when a minute's 3000 periods are gathered
// into fewer rows for a narrow picture.
TEST(CliRoll, TheToneSpansTheWholeWidthAtAnyLength) {
    struct Case {
        const char* length;
        const char* width;
    };
    for (const Case& c : {Case{"4", "640"}, Case{"60", "320"}, Case{"1:30", "400"}}) {
        SCOPED_TRACE(std::string(c.length) + " s at " + c.width);
        TempDir dir;
        RunResult r = runVelmo({"roll", fixture("beeps.qem"), "-s", "1", "-l", c.length, "--width", c.width, "--height",
                                "240", "-o", dir / "roll.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Picture p = readPng(dir / "roll.png");
        const uint32_t colour = roll_VoiceColour(0, 15);
        int first = -1, last = -1, columns = 0;
        for (int x = 0; x < p.width; ++x) {
            bool any = false;
            for (int y = 0; y < p.height && !any; ++y) any = p.at(x, y) == colour;
            if (!any) continue;
            if (first < 0) first = x;
            last = x;
            ++columns;
        }
        // From the pitch scale's labels to the right margin, with hardly a gap.
        EXPECT_LT(first, p.width / 8);
        EXPECT_GT(last, p.width - 16);
        EXPECT_GT(columns, (last - first) * 95 / 100);
    }
}

// Noise is drawn apart from the tones: in a lane below the pitch scale, on
// one row whatever its pitch, while its divider falls and its pitch rises.
TEST(CliRoll, NoiseIsDrawnInItsLaneBelowTheTones) {
    TempDir dir;
    RunResult r = runVelmo({"roll", fixture("tone_noise.qem"), "-l", "3", "-o", dir / "roll.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture p = readPng(dir / "roll.png");
    const uint32_t tone = roll_VoiceColour(0, 15), noise = roll_VoiceColour(1, 12);
    int toneLowest = -1, noiseTop = p.height, noiseBottom = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (p.at(x, y) == tone) toneLowest = std::max(toneLowest, y);
            if (p.at(x, y) == noise) noiseTop = std::min(noiseTop, y), noiseBottom = std::max(noiseBottom, y);
        }
    ASSERT_GE(toneLowest, 0);
    ASSERT_GE(noiseBottom, 0);
    EXPECT_LT(toneLowest, noiseTop);
    // One lane row: a few pixels high across the whole song.
    EXPECT_LE(noiseBottom - noiseTop, 12);
    EXPECT_GT(countColour(p, noise), static_cast<size_t>(p.width));
}

namespace {

struct SvgRead {
    int depth = 0;
    std::string root, width, height;
    size_t elements = 0;
};

void svgStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    SvgRead& read = *static_cast<SvgRead*>(data);
    if (read.depth++ == 0) {
        read.root = name;
        for (const XML_Char** a = attributes; *a; a += 2) {
            if (std::string(a[0]) == "width") read.width = a[1];
            if (std::string(a[0]) == "height") read.height = a[1];
        }
    }
    ++read.elements;
}

void svgEnd(void* data, const XML_Char*) { --static_cast<SvgRead*>(data)->depth; }

}  // namespace

TEST(CliRoll, SvgIsWellFormedAtTheAskedSizeWithTheVoiceColour) {
    TempDir dir;
    RunResult r = runVelmo({"roll", fixture("beeps.qem"), "-s", "1", "-l", "3", "-o", dir / "roll.SVG", "--width",
                            "700", "--height", "320"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = readFile(dir / "roll.SVG");
    SvgRead read;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &read);
    XML_SetElementHandler(parser, svgStart, svgEnd);
    const bool parsed = XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
    EXPECT_TRUE(parsed) << XML_ErrorString(XML_GetErrorCode(parser)) << " at line " << XML_GetCurrentLineNumber(parser);
    XML_ParserFree(parser);
    EXPECT_EQ(read.root, "svg");
    EXPECT_EQ(read.width, "700px");
    EXPECT_EQ(read.height, "320px");
    EXPECT_GT(read.elements, 20u);
    // The voice's colour as cairo writes a fill: percentages of each component.
    const uint32_t c = roll_VoiceColour(0, 15);
    char fill[96];
    std::snprintf(fill, sizeof fill, "rgb(%f%%,%f%%,%f%%)", (c >> 16) / 2.55, (c >> 8 & 0xFF) / 2.55, (c & 0xFF) / 2.55);
    EXPECT_NE(svg.find(fill), std::string::npos) << fill;
}

// The bundled demo: its four voices all draw, and the picture is the same
// on a second run.
TEST(CliRoll, DemoDrawsEveryVoiceTheSameEachTime) {
    TempDir dir;
    for (const char* name : {"a.png", "b.png"}) {
        RunResult r = runVelmo({"roll", std::string(TUNES_DIR) + "/demo.qem", "-l", "12", "-o", dir / name});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(readFile(dir / "a.png"), readFile(dir / "b.png"));
    const Picture p = readPng(dir / "a.png");
    for (int voice = 0; voice < 4; ++voice) EXPECT_GT(voicePixels(p, voice), 100u) << "voice " << voice + 1;
}

TEST(CliRoll, RefusesWithOneLineAndWritesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "@" stands for the folder
        int status;
        std::string message;  // a part of the one line on standard error
    };
    TempDir dir;
    const std::string tune = dir / "tune.qem";
    copyFile(fixture("beeps.qem"), tune);
    writeFile(dir / "locked.png", "old");
    // The tune under a second name that a picture could have.
    ASSERT_EQ(link(tune.c_str(), (dir / "tune.png").c_str()), 0);
    chmod((dir / "locked.png").c_str(), 0444);
    const std::vector<Case> cases = {
        {"unknown extension", {"roll", tune, "-o", dir / "roll.jpg"}, 2, "give a .png or .svg file"},
        {"no output", {"roll", tune}, 2, "--output is required"},
        {"too narrow", {"roll", tune, "-o", dir / "r.png", "--width", "100"}, 2, "--width"},
        {"bad length", {"roll", tune, "-o", dir / "r.png", "-l", "soon"}, 2, "--length: 'soon'"},
        {"missing tune", {"roll", dir / "none.qem", "-o", dir / "r.png"}, 1, "none.qem: No such file or directory"},
        {"no such song", {"roll", tune, "-s", "9", "-o", dir / "r.png"}, 1, "no song 9 (the tune has 3 songs)"},
        {"the tune itself", {"roll", tune, "-o", dir / "tune.png"}, 1, "it is the tune being drawn"},
        {"read-only picture", {"roll", tune, "-l", "1", "-o", dir / "locked.png"}, 1, "locked.png: it is read-only"},
        {"no such folder", {"roll", tune, "-l", "1", "-o", dir / "none/r.png"}, 1, "cannot write " + dir / "none/r.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = runVelmo(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Nothing written, the tune and the locked file as they were.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"locked.png", "tune.png", "tune.qem"}));
    EXPECT_EQ(readFile(tune), readFile(fixture("beeps.qem")));
    EXPECT_EQ(readFile(dir / "locked.png"), "old");
}
