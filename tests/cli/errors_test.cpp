// SPDX-License-Identifier: MIT
// Failures: exit status 1 for a file that fails, 2 for a usage error, always
// one line naming the file and the reason, and never a file left behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_support.h"

namespace {

// One run of the tool and what it must answer. Both args and message pass through expand() before
// use, so a row can name files in a folder that does not exist until its test runs.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // "@dir" is replaced by the test folder
    int status;
    std::string message;            // the whole of standard error; "@dir" as above
    bool wholeMessage;              // false: message is the first line only
};

// GoogleTest finds this overload by argument-dependent lookup. Without it a failing case would be
// shown as the raw bytes of the struct instead of its name.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Replaces each "@dir", 4 characters, with dir: for /tmp/a, "@dir/x.wav" becomes "/tmp/a/x.wav".
// The search starts again from the beginning after a replacement, so dir must not contain "@dir"
// itself, or the loop would not end.
std::string expand(std::string text, const std::string& dir) {
    for (size_t at; (at = text.find("@dir")) != std::string::npos;) text.replace(at, 4, dir);
    return text;
}

// Holds no state; it ties the suite name to the parameter type. The plain TEST below with the same
// suite name does not clash, as these tests are registered under Cases/CliErrors.
class CliErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CliErrors, ExitStatusAndOneClearLine) {
    const ErrorCase& c = GetParam();
    TempDir dir;
    // QEMU begins with QEM, so a check of the first three characters alone would let this file
    // past; the NotQem cases need the whole first line compared.
    writeFile(dir / "notqem.qem", "QEMU\nTYPE B\nINIT 2000\nPLAYER 2000\n");
    writeFile(dir / "notype.qem", "QEM\nTYPE X\nINIT 2000\nPLAYER 2000\n");
    writeFile(dir / "noinit.qem", "QEM\nTYPE B\nPLAYER 2000\n");
    writeFile(dir / "nomusic.qem", "QEM\nTYPE C\nPLAYER 2000\n");
    copyFile(fixture("beeps.qem"), dir / "beeps.qem");
    // Taken after the input files are in place and before the run, so that a difference at the end
    // comes from the tool.
    std::vector<std::string> before = dir.list();
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a, dir.path));
    RunResult r = runVelmo(args);
    EXPECT_EQ(r.status, c.status);
    std::string expected = expand(c.message, dir.path);
    // For cases marked false more text may follow, so only the first line counts, its newline
    // included. If standard error holds no newline, find() gives npos, npos + 1 wraps to 0, and
    // the empty string fails against the expected line.
    if (c.wholeMessage)
        EXPECT_EQ(r.err, expected);
    else
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), expected) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.list(), before) << "nothing written, nothing left behind";
}

// A row's name becomes the end of its test's name, as in
// Cases/CliErrors.ExitStatusAndOneClearLine/MissingFile, so it must be unique and hold only
// letters, digits or underscores. Some rows probe a limit: --start 2 with --length 2 is refused
// although the two are equal, and 400:00 is 400 minutes, 6:40:00, beyond the 6:00:00 allowed.
// NegativeLength joins the value with = so that -3 stays part of the option's own argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliErrors,
    ::testing::Values(
        ErrorCase{"MissingFile", {"render", "@dir/gone.qem"}, 1, "velmo: @dir/gone.qem: No such file or directory\n", true},
        ErrorCase{"Folder", {"render", "@dir"}, 1, "velmo: @dir: is a folder; use -r to render the tunes in it\n", false},
        ErrorCase{"NotQem", {"render", "@dir/notqem.qem"}, 1, "velmo: @dir/notqem.qem: first line must be QEM\n", true},
        ErrorCase{"NoType", {"render", "@dir/notype.qem"}, 1, "velmo: @dir/notype.qem: no usable TYPE line\n", true},
        ErrorCase{"NoInit", {"render", "@dir/noinit.qem"}, 1, "velmo: @dir/noinit.qem: TYPE B needs INIT\n", true},
        ErrorCase{"NoMusic", {"play", "@dir/nomusic.qem"}, 1, "velmo: @dir/nomusic.qem: TYPE C needs MUSIC\n", true},
        ErrorCase{"InfoMissing", {"info", "@dir/gone.qem"}, 1, "velmo: @dir/gone.qem: No such file or directory\n", true},
        ErrorCase{"BenchNotQem", {"bench", "@dir/notqem.qem"}, 1, "velmo: @dir/notqem.qem: first line must be QEM\n", true},
        ErrorCase{"NoSuchSong", {"render", "@dir/beeps.qem", "--song", "4"}, 1,
                  "velmo: @dir/beeps.qem: no song 4 (the tune has 3 songs)\n", true},
        ErrorCase{"UnwritableOutput", {"render", "@dir/beeps.qem", "-o", "@dir/no/such/folder/x.wav", "-l", "1"}, 1,
                  "velmo: @dir/beeps.qem: cannot write @dir/no/such/folder/x.wav: No such file or directory\n", true},
        ErrorCase{"BadLength", {"render", "@dir/beeps.qem", "--length", "1:5"}, 2,
                  "velmo: --length: '1:5' is not a time (90, 90s, 1.5, m:ss or h:mm:ss)\n", true},
        ErrorCase{"NegativeLength", {"render", "@dir/beeps.qem", "--length=-3"}, 2,
                  "velmo: --length: '-3' is not a time (90, 90s, 1.5, m:ss or h:mm:ss)\n", true},
        ErrorCase{"ZeroLength", {"render", "@dir/beeps.qem", "--length", "0"}, 2, "velmo: --length: 0 is too short\n", true},
        ErrorCase{"TooLong", {"render", "@dir/beeps.qem", "--length", "400:00"}, 2,
                  "velmo: --length: 400:00 is longer than 6:00:00\n", true},
        ErrorCase{"BadFade", {"play", "@dir/beeps.qem", "--fade", "soon"}, 2,
                  "velmo: --fade: 'soon' is not a time (90, 90s, 1.5, m:ss or h:mm:ss)\n", true},
        ErrorCase{"StartPastLength", {"render", "@dir/beeps.qem", "--length", "2", "--start", "2"}, 2,
                  "velmo: --start: 2 is not before the end of --length 2\n", true},
        ErrorCase{"BadStart", {"play", "@dir/beeps.qem", "--start", "later"}, 2,
                  "velmo: --start: 'later' is not a time (90, 90s, 1.5, m:ss or h:mm:ss)\n", true},
        ErrorCase{"LoopsWithLength", {"render", "@dir/beeps.qem", "--length", "2", "--loops", "3"}, 2,
                  "velmo: --loops: only for the default length, and --length gives one\n", true},
        ErrorCase{"NoFadeWithLength", {"play", "@dir/beeps.qem", "--length", "2", "--no-fade"}, 2,
                  "velmo: --no-fade: only for the default length, and --length gives one\n", true},
        ErrorCase{"NoFadeAndFade", {"render", "@dir/beeps.qem", "--no-fade", "--fade", "2"}, 2,
                  "velmo: --no-fade: there is a --fade as well\n", true},
        ErrorCase{"LoopsZero", {"render", "@dir/beeps.qem", "--loops", "0"}, 2,
                  "velmo: --loops: Value 0 not in range 1 to 1000\n", false},
        ErrorCase{"SongZero", {"render", "@dir/beeps.qem", "--song", "0"}, 2, "velmo: --song: Value 0 not in range 1 to 65535\n", false},
        ErrorCase{"SongNotNumber", {"render", "@dir/beeps.qem", "--song", "two"}, 2, "velmo: --song: Value two not in range 1 to 65535\n", false},
        ErrorCase{"SongAndAllSongs", {"render", "@dir/beeps.qem", "--song", "1", "--all-songs"}, 2, "velmo: --song excludes --all-songs\n", false},
        ErrorCase{"JobsZero", {"render", "@dir/beeps.qem", "--jobs", "0"}, 2, "velmo: --jobs: Value 0 not in range 1 to 256\n", false},
        ErrorCase{"UnknownFormat", {"render", "@dir/beeps.qem", "-o", "@dir/x.mp4"}, 2,
                  "velmo: --output: cannot tell the type of @dir/x.mp4 (use .wav, .flac, .ogg, .opus, .mp3, a folder, "
                  "-, or --type)\n", true},
        ErrorCase{"OneOutputManyFiles", {"render", "@dir/beeps.qem", "@dir/beeps.qem", "-o", "@dir/x.wav"}, 2,
                  "velmo: --output names one file; use --output-dir DIR (or -o DIR/) for several tunes\n", true},
        ErrorCase{"UnknownOption", {"render", "@dir/beeps.qem", "--loud"}, 2, "velmo: The following argument was not expected: --loud\n", false},
        ErrorCase{"NoFile", {"render"}, 2, "velmo: FILE is required\n", false},
        ErrorCase{"NoCommand", {}, 2, "velmo: A subcommand is required\n", false}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// The bad file comes first, so with one job the good one is rendered only if the command goes on
// after a failure; two jobs must give the same report.
TEST(CliErrors, FailingFileDoesNotStopTheOthers) {
    TempDir dir;
    copyFile(fixture("beeps.qem"), dir / "good.qem");
    writeFile(dir / "bad.qem", "QEMU\n");
    for (const char* jobs : {"1", "2"}) {
        RunResult r = runVelmo({"render", dir / "bad.qem", dir / "good.qem", "-l", "0.2", "--jobs", jobs});
        EXPECT_EQ(r.status, 1) << jobs;
        // The failure as it happens, then the account of the whole command.
        const std::string failure = (dir / "bad.qem") + ": first line must be QEM\n";
        // Stops before the elapsed time, which differs from run to run.
        const std::string summary = "velmo: 1 file written, 0 skipped, 1 failed in ";
        // 7 is the length of "velmo: ". The failure line and the start of the summary are compared
        // as one string, so nothing may stand between them.
        ASSERT_EQ(r.err.substr(0, failure.size() + 7 + summary.size()), "velmo: " + failure + summary) << r.err;
        // The search starts past the summary's fixed words and so skips the newline of the failure
        // line. What follows the summary line must be exactly one more line, repeating the
        // failure.
        EXPECT_EQ(r.err.substr(r.err.find('\n', failure.size() + 7 + summary.size())), "\nvelmo: failed " + failure);
        EXPECT_TRUE(fileExists(dir / "good.wav")) << jobs;
        // Without this the second round would find the first round's good.wav, and the check that
        // the file exists could pass without a render.
        std::remove((dir / "good.wav").c_str());
    }
}

TEST(CliHelp, HelpAndVersion) {
    RunResult help = runVelmo({"render", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("counted from 1"), std::string::npos) << help.out;
    for (const char* option : {"--output", "--song", "--all-songs", "--length", "--fade", "--jobs", "--quiet", "--start",
                               "--loops", "--no-fade"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    RunResult version = runVelmo({"--version"});
    EXPECT_EQ(version.status, 0);
    // Built from the macros this test is compiled with, so the version printed as the library's
    // has to match them.
    const std::string library = std::to_string(VELMO_VERSION_MAJOR) + "." + std::to_string(VELMO_VERSION_MINOR) + "." +
                                std::to_string(VELMO_VERSION_PATCH);
    EXPECT_EQ(version.out.rfind("velmo ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find(" (library " + library + ")\nbuilt in: resampler: yes (libsoxr); loudness: libebur128 "),
              std::string::npos)
        << version.out;
    // These strings end before any version number, so a newer library does not break the test.
    for (const char* feature : {"; tags: TagLib ", "; audio device: SDL ", "; sound files: libsndfile"})
        EXPECT_NE(version.out.find(feature), std::string::npos) << feature;
}

// Options under the same headings in every command, wrapped to the width
// the terminal (here $COLUMNS) gives, and the examples.
TEST(CliHelp, GroupedWrappedAndWithExamples) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> headings;
    };
    const Case cases[] = {
        {{"--help"}, {"Subcommands:", "EXAMPLES:", "velmo FILE...", "Times: 90, 90s, 1.5"}},
        {{"play", "--help"}, {"Input:", "Length:", "Voices:", "Format:", "Playback:", "Output:", "EXAMPLES:"}},
        {{"info", "--help"}, {"Length:", "Output:", "--lengths-only", "EXAMPLES:"}},
        {{"bench", "--help"}, {"Input:", "Length:"}},
    };
    for (const Case& c : cases) {
        // 50 and 72 catch lines that do not shrink with the terminal; 120 lets the test see
        // whether they also grow.
        for (const int width : {50, 72, 120}) {
            RunResult r = runVelmo(c.args, {{"COLUMNS", std::to_string(width)}});
            ASSERT_EQ(r.status, 0) << r.err;
            for (const std::string& heading : c.headings) EXPECT_NE(r.out.find(heading), std::string::npos) << heading;
            // Up to the examples (lines of commands, kept whole), no line is wider.
            size_t widest = 0;
            // When the help has no EXAMPLES: find() gives npos and substr() returns the whole
            // text, so all its lines are measured.
            const std::string options = r.out.substr(0, r.out.find("EXAMPLES:"));
            // Walks the lines without copying them; a last line without a newline ends at the size
            // of the text. For "ab\ncde" the lines span 0 to 2 and 3 to 6, the widest is 3, and at
            // becomes 7, which ends the loop.
            for (size_t at = 0, end; at < options.size(); at = end + 1) {
                end = options.find('\n', at);
                if (end == std::string::npos) end = options.size();
                widest = std::max(widest, end - at);
            }
            EXPECT_LE(widest, static_cast<size_t>(width)) << c.args[0] << " at " << width << ":\n" << r.out;
            // and the wide terminal is used, not a fixed 80 columns.
            if (width == 120 && c.args[0] == "play") {
                EXPECT_GT(widest, 80u) << r.out;
            }
        }
    }
}

}  // namespace

namespace {

// Tunes whose 6502 code never behaves: each still renders its full length.
TEST(CliHostileTunes, RenderFinishesWithTheFullLength) {
    struct Case {
        const char* what;
        std::string header;
        std::string code;  // loaded at $2000
    };
    // The byte strings are given with their lengths because some contain zero bytes, where the
    // constructor from a plain C string would stop: the first one would shrink from 4 bytes to 1.
    const Case cases[] = {
        {"INIT never returns", "TYPE B\nINIT 2000\nPLAYER 2003\n", std::string("\x4c\x00\x20\x60", 4)},
        {"PLAYER halts at once", "TYPE B\nINIT 2000\nPLAYER 2001\n", std::string("\x60\x00", 2)},
        {"PLAYER never returns", "TYPE B\nINIT 2000\nPLAYER 2001\n", std::string("\x60\x4c\x01\x20", 4)},
        {"main program spins, FASTPLAY 1", "TYPE D\nINIT 2000\nPLAYER 2003\nFASTPLAY 1\n",
         std::string("\x4c\x00\x20\x60", 4)},
        {"type S main program halts", "TYPE S\nINIT 2000\nPLAYER 2001\n", std::string("\x02\x60", 2)},
        {"type C with 255 songs", "TYPE C\nPLAYER 2000\nMUSIC 3000\nSONGS 255\n", std::string("\x60\x60\x60\x60", 4)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Puts the block's addresses before the code, low byte first: the start, $2000, then the
        // address of the last byte. 4 bytes of code give $2003, hence size - 1. With the high byte
        // fixed at $20 the code must hold 1 to 256 bytes.
        std::string segment = std::string("\xff\xff\x00\x20", 4);
        segment += static_cast<char>(c.code.size() - 1);
        segment += '\x20';
        writeFile(dir / "t.qem", "QEM\n" + c.header + segment + c.code);
        RunResult r = runVelmo({"render", dir / "t.qem", "-o", "-", "-l", "1"});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        // One second is 44100 frames of 4 bytes, 176400 bytes. The exact size shows that the
        // render neither stopped early nor ran past its length.
        EXPECT_EQ(r.out.size(), 44100u * 4) << c.what;
    }
}

}  // namespace
