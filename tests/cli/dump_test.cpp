// SPDX-License-Identifier: MIT
// velmo dump: rows of a fixture against what its code writes, the bundled
// demo against rows checked once by hand, the formats, the profile of known
// loops, and usage errors.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    return fields;
}

std::string demo() { return std::string(TUNES_DIR) + "/demo.qem"; }

// The demo's first 3 seconds of each song. Checked by hand against
// tunes/demo.s once: song 1 (AUDCTL $00) has the bass on voice 2 at A3
// (AUDF 143, 219.9 Hz) with the bass envelope 13, 12, 11, ... and an A minor
// arpeggio A4, C5, E5 on voice 3 with the arpeggio envelope 6, 6, 5, 5, 5,
// 4, ..., moving to E3 and F3 in the bass and F major over F; drums as
// 17-bit noise on voice 4; the lead is silent. Song 2 opens with AUDCTL $51
// (15 kHz, channels 1+2 joined at 1.79 MHz): the joined low channel 1 at
// volume 0, the bass on voice 2 at D2, the pad on voice 3 at F3 and a kick
// sweeping down on voice 4.
TEST(CliDump, DemoRowsAreStable) {
    const std::pair<const char*, const char*> songs[] = {{"1", "demo_dump_song1.txt"}, {"2", "demo_dump_song2.txt"}};
    for (const auto& [song, golden] : songs) {
        SCOPED_TRACE(golden);
        RunResult r = runVelmo({"dump", demo(), "--song", song, "--length", "3"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const size_t firstLine = r.out.find('\n');
        ASSERT_NE(firstLine, std::string::npos);
        EXPECT_EQ(r.out.substr(0, firstLine),
                  demo() + ": song " + song + " of 2, type B, mono, Morning Circuit / Night Wires");
        EXPECT_EQ(r.out.substr(firstLine + 1), readFile(std::string(GOLDEN_DIR) + "/" + golden));
    }
}

// beeps.s song 1: INIT sets AUDF1 to $40, the player adds 1 every period
// before it stores, so period k plays AUDF1 = $41 + k at the 64 kHz clock,
// AUDC1 $AF: 1773447 / 28 / (2 * ($42 + k)) Hz.
TEST(CliDump, CsvRowsFollowTheCode) {
    RunResult r = runVelmo({"dump", fixture("beeps.qem"), "--song", "1", "--length", "0.1", "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 6u);  // the header and the periods starting at 0, 20.06, ... 80.22 ms
    const std::vector<std::string> header = fieldsOf(lines[0]);
    ASSERT_EQ(header.size(), 5u + 4 * 6 + 2 + 4);
    EXPECT_EQ(header[5], "v1_kind");
    EXPECT_EQ(header[6], "v1_hz");
    struct Row {
        const char* hz;
        const char* note;
        const char* cents;
    };
    const Row expected[] = {
        {"479.829", "B4", "-50.0"}, {"472.667", "A#4", "24.0"}, {"465.716", "A#4", "-1.7"},
        {"458.967", "A#4", "-26.9"}, {"452.410", "A4", "48.2"},
    };
    for (size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const std::vector<std::string> f = fieldsOf(lines[k + 1]);
        ASSERT_EQ(f.size(), header.size());
        EXPECT_EQ(f[1], std::to_string(k));            // period
        EXPECT_EQ(f[2], std::to_string(k * 35568));    // start cycle: 312 lines of 114
        EXPECT_EQ(f[5], "tone");
        EXPECT_EQ(f[6], expected[k].hz);
        EXPECT_EQ(f[7], expected[k].note);
        EXPECT_EQ(f[8], expected[k].cents);
        EXPECT_EQ(f[9], "15");     // volume
        EXPECT_EQ(f[10], "pure");  // AUDC1 $AF
        EXPECT_EQ(f[29], "0");     // AUDCTL
        EXPECT_EQ(f[30], "64k");
    }
}

TEST(CliDump, FormatsGiveOneRowPerPeriodAndTextOnlyChanges) {
    struct Case {
        const char* tune;
        std::vector<std::string> extra;
        size_t lines;  // of output
        const char* mustContain;
    };
    // 1 second holds the starts of 50 periods of 312 lines; the busy loop
    // tune never changes a register after its first period.
    const Case cases[] = {
        {"busy_b.qem", {"--format", "csv"}, 51, "player_cycles,player_share"},
        {"busy_b.qem", {"--format", "json"}, 50, "\"player_cycles\":507,\"player_share\":0.01548"},
        {"busy_b.qem", {}, 3, "player   507   1.5%"},
        {"busy_b.qem", {"--every-frame"}, 52, "0:00.982"},
        {"stereo.qem", {"--format", "csv"}, 51, "v8_distortion,audctl1,clock1,audctl2,clock2"},
        {"busy_d.qem", {}, 3, "player   507   1.5%  main   257   0.8%"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"dump", fixture(c.tune), "--length", "1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(c.tune + std::string(" ") + (c.extra.empty() ? "" : c.extra.back()));
        RunResult r = runVelmo(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(linesOf(r.out).size(), c.lines) << r.out;
        EXPECT_NE(r.out.find(c.mustContain), std::string::npos) << r.out;
    }
}

// The loops of busy_b.s, busy_d.s and busy_s.s: 507 of the player's 32760
// processor cycles a period (1.548 %); the main program of type D 257 in the
// first period only, of type S 269 of the first period's 248 lines (26040
// cycles).
TEST(CliDump, ProfileOfKnownLoops) {
    struct Case {
        const char* tune;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"busy_b.qem", "text", "  song 1: 50 periods; player routine mean 1.5%, highest 1.5% (507 cycles at 0:00.000)\n"},
        {"busy_d.qem", "json",
         "{\"song\":1,\"periods\":50,\"player_mean\":0.01548,\"player_highest\":0.01548,\"player_highest_cycles\":507,"
         "\"player_highest_at\":0.000000,\"main_mean\":0.00016,\"main_highest\":0.00784,\"main_highest_cycles\":257,"
         "\"main_highest_at\":0.000000}\n"},
        {"busy_s.qem", "csv", "song,periods,player_mean,player_highest,main_mean,main_highest\n1,63,,,0.00016,0.01033\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tune);
        RunResult r = runVelmo({"dump", "--profile", fixture(c.tune), "--length", "1", "--format", c.format});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    }
}

TEST(CliDump, ProfileCoversEverySongUnlessOneIsNamed) {
    RunResult all = runVelmo({"dump", "--profile", fixture("beeps.qem"), "--length", "0.5"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(linesOf(all.out).size(), 4u);
    RunResult one = runVelmo({"dump", "--profile", fixture("beeps.qem"), "--length", "0.5", "--song", "3"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(linesOf(one.out).size(), 2u);
    EXPECT_EQ(linesOf(one.out)[1].rfind("  song 3: 25 periods;", 0), 0u) << one.out;
}

TEST(CliDump, Errors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {{"dump", "/nonexistent/x.qem"}, 1, "velmo: /nonexistent/x.qem: No such file or directory\n"},
        {{"dump", fixture("beeps.qem"), "--song", "4"}, 1, "no song 4 (the tune has 3 songs)"},
        {{"dump", fixture("beeps.qem"), "--length", "soon"}, 2, "--length: 'soon' is not a time"},
        {{"dump", fixture("beeps.qem"), "--format", "xml"}, 2, "--format"},
        {{"dump", fixture("beeps.qem"), "--format", "csv", "--every-frame"}, 2, "--every-frame: only for --format text"},
        {{"dump"}, 2, "FILE is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        RunResult r = runVelmo(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
