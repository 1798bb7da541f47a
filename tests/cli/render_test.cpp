// SPDX-License-Identifier: MIT
// velmo render: with --exact it writes exactly what the plug-in renders; by
// default what the library's click-free stage gives for the same song.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cli_support.h"

namespace {

// Runs the velmo binary's render and bench commands and compares their output with PCM obtained in
// the same test process: pluginPcm for what the plug-in renders, libraryPcm for the C interface. A
// typical test builds an argument list, runs it through runVelmo, checks the exit status, then
// reads the written file or the bytes on standard output. References are checked for sound, since
// two silent buffers would match whatever the tool did. Lengths are counted in stereo frames at
// 44100 per second, so a frame is two samples or four bytes and many sizes carry a factor of 2 or
// 4.
constexpr int64_t kSecond = 44100;

// One row of the format table. The options are appended to a fixed argument list. engineSong
// counts from 0 while --song counts from 1, so {"--song", "3"} goes with engineSong 2. frames
// counts stereo pairs, half the number of samples in the file.
struct FormatCase {
    const char* tune;
    const char* output;
    std::vector<std::string> options;
    int engineSong;
    int64_t frames;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside
// FormatCase; without it a failing case would be shown as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.tune << " -> " << c.output; }

class CliRenderFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CliRenderFormats, ExactFileHoldsThePluginPcm) {
    const FormatCase& c = GetParam();
    TempDir dir;
    // --exact is needed for a sample-for-sample match: by default the tool writes the click-free
    // stage, which differs from the plug-in's PCM.
    std::vector<std::string> args = {"render", fixture(c.tune), "-o", dir / c.output, "--exact"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = runVelmo(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "quiet when standard error is not a terminal";
    EXPECT_EQ(dir.list(), std::vector<std::string>{c.output}) << "no temporary file left";
    Sound sound = readSound(dir / c.output);
    EXPECT_EQ(sound.sampleRate, 44100);
    EXPECT_EQ(sound.channels, 2);
    std::vector<int16_t> reference = pluginPcm(fixture(c.tune), c.engineSong, c.frames);
    ASSERT_TRUE(anyNonZero(reference)) << "the reference is silent: nothing would be compared";
    ASSERT_EQ(sound.samples.size(), reference.size());
    // Comparing inside EXPECT_TRUE reports a plain true or false instead of printing the contents
    // of two long vectors.
    EXPECT_TRUE(sound.samples == reference);
}

// The rows also vary the spelling: long and short options, lengths as seconds or minutes and
// seconds, and an upper-case extension. For "0:01.5" the count is 44100 * 3 / 2 = 66150 frames,
// that is 132300 samples; multiplying first keeps the integer division exact.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliRenderFormats,
    ::testing::Values(
        // Without --song the tune's default song plays (DEFSONG 1, the user's song 2).
        FormatCase{"beeps.qem", "a.wav", {"--length", "1"}, 1, kSecond},
        FormatCase{"beeps.qem", "b.flac", {"--length", "0:01.5", "--song", "3"}, 2, kSecond * 3 / 2},
        FormatCase{"beeps.qem", "c.WAV", {"-s", "1", "-l", "0.25"}, 0, kSecond / 4},
        // Song 1's stated length (the tune's one TIME line, 0:03) is its default length.
        FormatCase{"beeps.qem", "d.wav", {"--song", "1"}, 0, 3 * kSecond},
        FormatCase{"stereo.qem", "e.wav", {"--length", "2"}, 0, 2 * kSecond}));

// A song without a TIME line plays its intro and two passes of its loop, the
// last ten seconds fading out: beeps.qem steps its pitch with an 8-bit
// counter, a loop of 256 periods from the start, 10.27 s for two passes.
TEST(CliRender, DefaultLengthOfALoopingSong) {
    struct Case {
        std::vector<std::string> options;
        int64_t ms;          // the length, as velmo info gives it
        int64_t fadeFrames;  // at the end
    };
    // One pass lasts about 5134.5 ms, which gives 10269 for two passes and 15403 for three. With
    // the default ten-second fade, only the first 11863 of 452863 frames are at full level.
    const Case cases[] = {{{}, 10269, 10 * kSecond},
                          {{"--no-fade"}, 10269, 0},
                          {{"--loops", "3", "--no-fade"}, 15403, 0},
                          {{"--loops", "1", "--fade", "0.5"}, 5134, kSecond / 2}};
    // Sixteen seconds are 705600 frames, more than the longest case's 679272. The std::equal calls
    // below take no end for this buffer, so a case with more passes needs a longer reference.
    const std::vector<int16_t> plain = pluginPcm(fixture("beeps.qem"), 1, 16 * kSecond);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        std::vector<std::string> args = {"render", fixture("beeps.qem"), "-o", "-", "--exact"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = runVelmo(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<int16_t> got = bytesToSamples(r.out);
        // Milliseconds to frames at 44.1 per ms, rounded to nearest by the added 5: 10269 * 441 +
        // 5 = 4528634, divided by 10 gives 452863.
        const int64_t frames = (c.ms * 441 + 5) / 10;
        ASSERT_EQ(got.size(), static_cast<size_t>(2 * frames));
        // The factor 2 turns frames into interleaved samples. With no fade this is got.end(), so
        // the comparison below covers the whole output.
        const auto fadeStart = got.begin() + 2 * (frames - c.fadeFrames);
        EXPECT_TRUE(std::equal(got.begin(), fadeStart, plain.begin()));
        if (c.fadeFrames > 0) {
            EXPECT_FALSE(std::equal(fadeStart, got.end(), plain.begin() + (fadeStart - got.begin()))) << "the end fades";
            // The left sample of the last frame, where the gain is at its lowest.
            EXPECT_LT(std::abs(got[got.size() - 2]), 1000);
        }
    }
}

// --start: the output is the rest of the same render, fade and all.
TEST(CliRender, StartGivesTheRestOfTheSameRender) {
    struct Case {
        std::vector<std::string> options;
        double start;
    };
    // The starts fall in different places: 1.5 in an unfaded render, 2 inside a fade that runs
    // from 1 s to 3 s, 9 inside the default ten-second fade, and 0.01 just 441 frames in. These
    // run in the click-free stage, so the tail must match even though its samples may depend on
    // what came before.
    const Case cases[] = {{{"-l", "3"}, 1.5}, {{"-l", "3", "-f", "2"}, 2}, {{}, 9}, {{"-s", "3"}, 0.01}};
    for (const Case& c : cases) {
        std::vector<std::string> whole = {"render", fixture("beeps.qem"), "-o", "-"};
        whole.insert(whole.end(), c.options.begin(), c.options.end());
        std::vector<std::string> rest = whole;
        rest.push_back("--start");
        rest.push_back(std::to_string(c.start));
        RunResult a = runVelmo(whole), b = runVelmo(rest);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        // Bytes to skip: the start in whole milliseconds, converted to frames with rounding, times
        // 4 bytes a frame. For 1.5 s that is 66150 frames or 264600 bytes.
        const size_t skipped = 4 * static_cast<size_t>((std::llround(c.start * 1000) * 441 + 5) / 10);
        // Must hold before the substr below, which throws when its position lies beyond the end of
        // the string.
        ASSERT_GT(a.out.size(), skipped);
        EXPECT_EQ(b.out.size(), a.out.size() - skipped) << c.start;
        EXPECT_TRUE(b.out == a.out.substr(skipped)) << c.start;
    }
    // Past a song's end: that file fails, the others are still written.
    TempDir dir;
    copyFile(fixture("beeps.qem"), dir / "b.qem");
    // Song 1 ends at 3 s, so a start of 5 s is past it, while songs 2 and 3 last long enough.
    // Status 1 reports the one failure although two files are written.
    RunResult r = runVelmo({"render", dir / "b.qem", "-a", "--start", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmo: " + (dir / "b.qem") + ": --start 0:05 is not before the song's end at 0:03\n");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"b-2.wav", "b-3.wav", "b.qem"}));
}

TEST(CliRender, OggVorbisWhenTheLibraryOffersIt) {
    TempDir dir;
    RunResult r = runVelmo({"render", fixture("beeps.qem"), "-o", dir / "v.ogg", "-l", "1"});
    // Skips only for this one refusal, status 2 with this message; a crash or another error still
    // fails the test.
    if (r.status == 2 && r.err.find("cannot write that format") != std::string::npos) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    Sound sound = readSound(dir / "v.ogg");
    EXPECT_EQ(sound.sampleRate, 44100);
    EXPECT_EQ(sound.channels, 2);
    // Lossy: the length is kept, the samples only roughly.
    EXPECT_NEAR(static_cast<double>(sound.samples.size()), 2.0 * kSecond, 2.0 * kSecond / 100);
    EXPECT_TRUE(anyNonZero(sound.samples));
}

TEST(CliRender, StereoTuneHasDifferentChannels) {
    TempDir dir;
    ASSERT_EQ(runVelmo({"render", fixture("stereo.qem"), "-o", dir / "s.wav", "-l", "1"}).status, 0);
    Sound sound = readSound(dir / "s.wav");
    bool differ = false;
    // Samples alternate left and right, so each step of 2 compares the two sides of one frame. One
    // differing frame is enough.
    for (size_t i = 0; i + 1 < sound.samples.size(); i += 2) differ |= sound.samples[i] != sound.samples[i + 1];
    EXPECT_TRUE(differ);
}

TEST(CliRender, RawStandardOutputEqualsTheWavSamples) {
    TempDir dir;
    // Standard output carries bare 16-bit samples with no header, so its size follows from the
    // length: 44100 * 12 / 10 = 52920 frames, 211680 bytes.
    RunResult raw = runVelmo({"render", fixture("beeps.qem"), "-o", "-", "--length", "1.2", "--fade", "0.5"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    ASSERT_EQ(runVelmo({"render", fixture("beeps.qem"), "-o", dir / "x.wav", "--length", "1.2", "--fade", "0.5"}).status, 0);
    std::vector<int16_t> fromPipe = bytesToSamples(raw.out);
    EXPECT_EQ(raw.out.size(), static_cast<size_t>(kSecond * 12 / 10 * 4));
    EXPECT_TRUE(fromPipe == readSound(dir / "x.wav").samples);
}

TEST(CliRender, DefaultOutputSitsBesideTheTune) {
    TempDir dir;
    // The tune is copied first because the output lands in the tune's own folder, which would
    // otherwise be the fixtures' folder.
    copyFile(fixture("beeps.qem"), dir / "tune.qem");
    ASSERT_EQ(runVelmo({"render", dir / "tune.qem", "-l", "0.1"}).status, 0);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"tune.qem", "tune.wav"}));
}

TEST(CliRender, AllSongsWritesOneFilePerSong) {
    TempDir dir;
    // With --all-songs the -o name is a pattern: the song's number goes before the extension, so
    // beeps.flac becomes beeps-1.flac and so on.
    RunResult r = runVelmo({"render", fixture("beeps.qem"), "--all-songs", "-o", dir / "beeps.flac", "-l", "0.5", "--exact"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(dir.list(), (std::vector<std::string>{"beeps-1.flac", "beeps-2.flac", "beeps-3.flac"}));
    std::vector<std::vector<int16_t>> songs;
    for (int song = 0; song < 3; ++song) {
        // File names count songs from 1, the engine from 0.
        songs.push_back(readSound(dir / ("beeps-" + std::to_string(song + 1) + ".flac")).samples);
        EXPECT_TRUE(songs.back() == pluginPcm(fixture("beeps.qem"), song, kSecond / 2)) << "song " << song + 1;
    }
    // Neighbouring songs must differ; otherwise a song number ignored by both the tool and the
    // reference would go unnoticed.
    EXPECT_NE(songs[0], songs[1]);
    EXPECT_NE(songs[1], songs[2]);
}

TEST(CliRender, FadeLeavesTheStartAloneAndEndsNearSilence) {
    TempDir dir;
    ASSERT_EQ(runVelmo({"render", fixture("beeps.qem"), "-o", dir / "f.wav", "-l", "2", "--fade", "1", "--exact"}).status, 0);
    std::vector<int16_t> faded = readSound(dir / "f.wav").samples;
    std::vector<int16_t> plain = pluginPcm(fixture("beeps.qem"), 1, 2 * kSecond);
    ASSERT_EQ(faded.size(), plain.size());
    const size_t fadeStart = kSecond * 2;  // samples, not frames: one second in
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + fadeStart, faded.begin()));
    int peakPlain = 0, peakEnd = 0;
    for (size_t i = fadeStart; i < plain.size(); ++i) {
        // A fade may only shrink a sample, and the next check keeps it from changing sign. The
        // product there is computed as int, where two 16-bit values fit.
        EXPECT_LE(std::abs(faded[i]), std::abs(plain[i])) << "sample " << i;
        EXPECT_GE(faded[i] * plain[i], 0) << "sample " << i;
        peakPlain = std::max(peakPlain, std::abs(int(plain[i])));
        if (i >= plain.size() - kSecond / 50) peakEnd = std::max(peakEnd, std::abs(int(faded[i])));
    }
    // The unfaded ending must be loud, or the ratio test after it would prove little.
    ASSERT_GT(peakPlain, 1000);
    EXPECT_LT(peakEnd, peakPlain / 40) << "the last 20 ms are at most about 2% loud";
    // Half way through the fade the gain is one half.
    size_t mid = fadeStart + kSecond;
    // 200 samples are 100 frames, about 2.3 ms, in which a one-second linear fade moves by about
    // 0.2% of full gain. The tolerance covers that and rounding: a plain 8000 should become 4000,
    // give or take 82.
    for (size_t i = mid; i < mid + 200; ++i) {
        // Quiet samples are left out, since rounding weighs too much in them.
        if (std::abs(plain[i]) > 1000) {
            EXPECT_NEAR(faded[i], plain[i] / 2, std::abs(plain[i]) / 100 + 2);
        }
    }
}

TEST(CliRender, LengthTexts) {
    struct Case {
        const char* text;
        size_t frames;
    };
    // Plain numbers are seconds, and a colon separates minutes from seconds; both take decimals.
    // "0:00.25" gives 11025 frames, or 44100 bytes.
    for (Case c : {Case{"1", 44100}, Case{"0.5", 22050}, Case{"0:01", 44100}, Case{"0:00.25", 11025}}) {
        RunResult r = runVelmo({"render", fixture("beeps.qem"), "-o", "-", "-l", c.text});
        EXPECT_EQ(r.status, 0) << c.text << ": " << r.err;
        EXPECT_EQ(r.out.size(), c.frames * 4) << c.text;
    }
}

// Workers may finish in any order, so their messages are compared as sorted lines. Text after the
// last newline is dropped: "b\na\nc" gives "a" and "b".
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The parameter is the worker count as text, passed straight to --jobs.
class CliRenderJobs : public ::testing::TestWithParam<const char*> {};

TEST_P(CliRenderJobs, GiveTheSameFilesAsOneAfterAnother) {
    TempDir one, many;
    const char* tunes[] = {"beeps.qem", "stereo.qem"};
    // -q: no summary, whose time may differ between the runs.
    std::vector<std::string> sequential = {"render", "-a", "-l", "0.5", "-v", "-q", "--exact"};
    std::vector<std::string> parallel = {"render", "-a", "-l", "0.5", "-v", "-q", "--exact", "--jobs", GetParam()};
    // Six inputs, three copies of each tune, give the workers enough files to overlap. The copy
    // number in front keeps the output names distinct.
    for (int copy = 0; copy < 3; ++copy)
        for (const char* t : tunes) {
            std::string name = std::to_string(copy) + t;
            copyFile(fixture(t), one / name);
            copyFile(fixture(t), many / name);
            sequential.push_back(one / name);
            parallel.push_back(many / name);
        }
    RunResult a = runVelmo(sequential), b = runVelmo(parallel);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(one.list(), many.list());
    // Six tunes plus the WAV files: each copy yields three songs from beeps.qem and one from
    // stereo.qem, so 6 + 3 * 4 = 18.
    EXPECT_EQ(one.list().size(), 6u + 3 * (3 + 1));
    for (const std::string& name : one.list()) EXPECT_EQ(readFile(one / name), readFile(many / name)) << name;
    // Every file named once, each on a whole line of its own.
    std::vector<std::string> named = sortedLines(b.err);
    EXPECT_EQ(named.size(), 3u * (3 + 1)) << b.err;
    std::string before = a.err;
    // Rewrites the first run's folder to the second's so that the messages can be compared. Each
    // search starts again from the beginning, so the loop ends only if many.path doesn't contain
    // one.path.
    for (size_t at; (at = before.find(one.path)) != std::string::npos;) before.replace(at, one.path.size(), many.path);
    EXPECT_EQ(named, sortedLines(before));
    // Matching runs could still both be wrong, so one file is also held against the plug-in: copy
    // 2, song 3, which is engine song 2.
    std::vector<int16_t> reference = pluginPcm(fixture("beeps.qem"), 2, kSecond / 2);
    ASSERT_TRUE(anyNonZero(reference));
    EXPECT_TRUE(readSound(many / "2beeps-3.wav").samples == reference);
}

INSTANTIATE_TEST_SUITE_P(Workers, CliRenderJobs, ::testing::Values("2", "4"));

TEST(CliRender, SameTuneTwiceOnWorkersWritesOneWholeFile) {
    TempDir dir;
    copyFile(fixture("stereo.qem"), dir / "t.qem");
    // Both jobs have the same output, t.wav. Whichever finishes last, the result must be one
    // complete file with no temporary file beside it.
    RunResult r = runVelmo({"render", dir / "t.qem", dir / "t.qem", "-l", "1", "--jobs", "2", "--exact"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"t.qem", "t.wav"}));
    EXPECT_TRUE(readSound(dir / "t.wav").samples == pluginPcm(fixture("stereo.qem"), 0, kSecond));
}

TEST(CliRender, ProgressLineOnlyOnATerminal) {
    TempDir dir;
    RunResult shown = runVelmoOnTerminal({"render", fixture("beeps.qem"), "-o", dir / "p.wav", "-l", "3"});
    EXPECT_EQ(shown.status, 0);
    // Without -s the default song plays, hence 2/3; the text looked for is the line's final state,
    // with position and length equal.
    EXPECT_NE(shown.err.find("beeps.qem  song 2/3  0:03 / 0:03  "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("x"), std::string::npos);
    RunResult quiet = runVelmoOnTerminal({"render", fixture("beeps.qem"), "-o", dir / "q.wav", "-l", "3", "--quiet"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST(CliRender, InterruptedRenderLeavesNoFile) {
    struct Case {
        const char* how;
        bool wholeGroup;  // Ctrl-C on a terminal signals the whole process group
        int signal;
        const char* jobs;
    };
    for (Case c : {Case{"Ctrl-C", true, SIGINT, "1"}, Case{"kill", false, SIGTERM, "1"},
                   Case{"kill with workers", false, SIGTERM, "2"}}) {
        TempDir dir;
        copyFile(fixture("beeps.qem"), dir / "a.qem");
        copyFile(fixture("stereo.qem"), dir / "b.qem");
        pid_t pid = fork();
        if (pid == 0) {
            // Puts the child in a process group of its own, so that signalling the group below
            // doesn't also reach the test program.
            setpgid(0, 0);
            // Five hours of sound per song keeps the render busy until the signal arrives. The
            // null that ends the list is cast because a variadic call doesn't convert it to a
            // pointer type.
            execl(VELMO_BINARY, VELMO_BINARY, "render", (dir / "a.qem").c_str(), (dir / "b.qem").c_str(), "-l",
                  "300:00", "--jobs", c.jobs, static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves the forked copy of the test at once,
            // without running its exit handlers or flushing its buffers twice.
            _exit(127);
        }
        // Wait until a temporary file is there, then stop the render.
        auto partial = [&] {
            for (const std::string& name : dir.list())
                if (name.find(".part") != std::string::npos) return true;
            return false;
        };
        // Polls every 10 ms for at most about ten seconds. Seeing the .part file also proves that
        // the child has passed setpgid and execl, so the group exists by then.
        for (int i = 0; i < 1000 && !partial(); ++i) usleep(10000);
        EXPECT_TRUE(partial()) << c.how;
        // A negative pid addresses the whole process group, a positive one just that process.
        kill(c.wholeGroup ? -pid : pid, c.signal);
        int status = 0;
        waitpid(pid, &status, 0);
        // The tool must catch the signal, clean up and exit by itself; death by the signal would
        // make WIFEXITED false. The status follows the shell's convention: 130 for SIGINT, 143 for
        // SIGTERM.
        EXPECT_TRUE(WIFEXITED(status)) << c.how;
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << c.how;
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.qem", "b.qem"})) << c.how;
    }
}

TEST(CliRender, BundledDemoTuneMatchesThePlugin) {
    std::string demo = std::string(TUNES_DIR) + "/demo.qem";
    if (!fileExists(demo)) GTEST_SKIP() << demo << " is not built yet";
    TempDir dir;
    RunResult r = runVelmo({"render", demo, "-s", "1", "-o", dir / "demo.wav", "-l", "2", "--exact"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int16_t> reference = pluginPcm(demo, 0, 2 * kSecond);
    EXPECT_TRUE(anyNonZero(reference));
    EXPECT_TRUE(readSound(dir / "demo.wav").samples == reference);
}

// The tool is a client of the library's song: its WAV data, in either
// stage, is what velmo_play_song with the same options and velmo_render give
// through the C interface.
TEST(CliRender, FileHoldsTheLibrarysSong) {
    struct Case {
        const char* what;
        std::string tune;
        std::vector<std::string> options;
        int engineSong;
        velmo_play_options play;
        int64_t startMs;
    };
    // Builds the library's options from a zeroed struct. A zero argument stands for an option not
    // given on the command line, so the library's default applies.
    auto play = [](int64_t length, int64_t fade, int loops, int noFade) {
        velmo_play_options o{};
        o.length_ms = length;
        o.fade_ms = fade;
        o.length.loops = loops;
        o.length.no_fade = noFade;
        return o;
    };
    const std::string demo = std::string(TUNES_DIR) + "/demo.qem";
    // Each row pairs command-line options with their library equivalent. A length given without a
    // fade needs VELMO_NO_FADE, because the tool then plays to the end at full level, whereas
    // --no-fade sets both the fade and the no_fade flag. Starts are in milliseconds: "1:05" is
    // 65000.
    const Case cases[] = {
        {"default song, loop and fade", fixture("beeps.qem"), {}, 1, play(0, 0, 0, 0), 0},
        {"stated length", fixture("beeps.qem"), {"-s", "1"}, 0, play(0, 0, 0, 0), 0},
        {"one loop, own fade", fixture("beeps.qem"), {"-s", "3", "--loops", "1", "--fade", "2"}, 2, play(0, 2000, 1, 0), 0},
        {"no fade", fixture("beeps.qem"), {"--no-fade"}, 1, play(0, VELMO_NO_FADE, 0, 1), 0},
        {"given length and fade", fixture("beeps.qem"), {"-l", "1.5", "-f", "0.5"}, 1, play(1500, 500, 0, 0), 0},
        {"given length, no fade", fixture("stereo.qem"), {"-l", "2"}, 0, play(2000, VELMO_NO_FADE, 0, 0), 0},
        {"start", fixture("stereo.qem"), {"--start", "4"}, 0, play(0, 0, 0, 0), 4000},
        {"demo, start within the fade", demo, {"-s", "2", "--start", "1:05"}, 1, play(0, 0, 0, 0), 65000},
    };
    for (const Case& c : cases) {
        // Each row runs in both stages, so a mismatch in just one of them shows up under its own
        // trace name.
        for (const bool exact : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (exact ? ", exact" : ", click-free"));
            TempDir dir;
            std::vector<std::string> args = {"render", c.tune, "-o", dir / "x.wav"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            if (exact) args.push_back("--exact");
            RunResult r = runVelmo(args);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<int16_t> library =
                libraryPcm(c.tune, c.engineSong, c.play, exact ? VELMO_STAGE_EXACT : VELMO_STAGE_CLICK_FREE, c.startMs);
            ASSERT_TRUE(anyNonZero(library));
            const std::vector<int16_t> written = readSound(dir / "x.wav").samples;
            ASSERT_EQ(written.size(), library.size());
            EXPECT_TRUE(written == library);
        }
    }
}

// The listener's stage: a render starts at 0, and a song that fades out
// ends near 0; the chips' own output starts at their silent level.
TEST(CliRender, ClickFreeStartsAtZeroAndFadesToZero) {
    for (const std::string& tune : {fixture("beeps.qem"), fixture("stereo.qem")}) {
        SCOPED_TRACE(tune);
        const std::vector<int16_t> song = bytesToSamples(runVelmo({"render", tune, "-o", "-"}).out);
        const std::vector<int16_t> exact = bytesToSamples(runVelmo({"render", tune, "-o", "-", "--exact"}).out);
        // 2 * 4528634 / 10 = 905726 samples, twice the 452863 frames of the default length. This
        // also catches a failed run, whose status isn't checked above.
        ASSERT_EQ(song.size(), 2u * (10269 * 441 + 5) / 10) << "two passes of the 5.13 s loop, faded over 10 s";
        ASSERT_EQ(exact.size(), song.size());
        EXPECT_EQ(song[0], 0);
        EXPECT_EQ(song[1], 0);
        EXPECT_LT(exact[0], -8000) << "the exact stage starts near the chips' silent level";
        int peak = 0, end = 0;
        for (size_t i = 0; i < song.size(); ++i) {
            peak = std::max(peak, std::abs(int(song[i])));
            // The factor 2 counts both channels: 1764 samples are 882 frames, 20 ms.
            if (i >= song.size() - 2 * kSecond / 50) end = std::max(end, std::abs(int(song[i])));
        }
        // Keeps the next limit meaningful: with a peak above 4000, the ending may reach about 100.
        ASSERT_GT(peak, 4000);
        EXPECT_LT(end, peak / 40) << "the last 20 ms are at most about 2% loud";
        // With a ten-second fade F is 441000, so even a full-scale sample shrinks to less than
        // 0.1; the allowance of 3 is for rounding.
        EXPECT_LE(std::abs(int(song[song.size() - 2])), 3) << "the last frame has the gain 1/F";
    }
}

TEST(CliBench, PrintsSpeedAndPeakMemory) {
    // Speed and memory vary from run to run, so only the fixed text around the figures is checked.
    // One second from each of two tunes makes the total 0:02.
    RunResult r = runVelmo({"bench", fixture("beeps.qem"), fixture("stereo.qem"), "-l", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(fixture("beeps.qem") + ": 0:01 of sound in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("x real time\ntotal: 0:02 of sound in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("peak resident memory: "), std::string::npos) << r.out;
}

}  // namespace
