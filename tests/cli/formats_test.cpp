// SPDX-License-Identifier: MIT
// velmo render's types and samples: 16-bit, 24-bit and float WAV and FLAC
// read back through libsndfile against the library's own render, Ogg, Opus
// and MP3 decoded to the right length, a WAV stream on standard output read
// from a pipe, the option checks, and writes that fail part-way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <thread>

#include "cli_support.h"

namespace {

// The library side's length in milliseconds; the tool gets the same length as the text 0.5. Change
// one without the other and the renders differ in length, which farthest() reports as infinity.
constexpr int64_t kMs = 500;  // every render here: -l 0.5, no fade

// Returns the samples interleaved, or an empty vector, with rate left alone, when the file cannot
// be opened. It reads until no frames come and does not rely on info.frames, so it serves a pipe
// as well as a file.
std::vector<float> readFloats(const std::string& path, int& rate) {
    std::vector<float> samples;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return samples;
    rate = info.samplerate;
    std::vector<float> block(4096 * static_cast<size_t>(info.channels));
    for (sf_count_t got; (got = sf_readf_float(file, block.data(), 4096)) > 0;)
        samples.insert(samples.end(), block.begin(), block.begin() + got * info.channels);
    sf_close(file);
    return samples;
}

// The library's float render of the tune's default song, as the tool is asked for it here.
std::vector<float> libraryFloats(const std::string& path) {
    std::vector<float> pcm;
    velmo_player* player = velmo_open_file(path.c_str(), nullptr);
    if (!player) return pcm;
    const velmo_play_options options{kMs, VELMO_NO_FADE, {}};
    // The output stage is set before the song starts, and it has to give the same sound as the
    // tool's, or the samples would not match. If either call fails pcm stays empty, and the player
    // is still closed.
    if (velmo_set_output_stage(player, VELMO_STAGE_CLICK_FREE) == VELMO_OK &&
        velmo_play_song(player, velmo_get_info(player)->default_song, &options) == VELMO_OK) {
        float block[2 * 1000];
        for (size_t n; (n = velmo_render_float(player, block, 1000)) > 0;) pcm.insert(pcm.end(), block, block + 2 * n);
    }
    velmo_close(player);
    return pcm;
}

std::vector<int16_t> libraryShorts(const std::string& path) {
    // The info is read only to learn the default song, whose number is copied out before the info
    // is freed.
    velmo_info* info = velmo_read_info_file(path.c_str(), nullptr);
    const int song = info ? info->default_song : 0;
    velmo_free_info(info);
    return libraryPcm(path, song, velmo_play_options{kMs, VELMO_NO_FADE, {}}, VELMO_STAGE_CLICK_FREE);
}

// Largest difference between two float renders; infinity when their lengths differ.
double farthest(const std::vector<float>& a, const std::vector<float>& b) {
    // Two empty renders count as infinitely far apart too, so that a file that cannot be read does
    // not pass by matching nothing.
    if (a.size() != b.size() || a.empty()) return INFINITY;
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
    return worst;
}

// How a file is compared: Shorts sample for sample, Floats within the tolerance, Length, used for
// the lossy types, by its number of frames and by not being silent.
enum class Check { Shorts, Floats, Length };

// In args a leading '@' stands for the test folder: "@/x.wav" is a file in it, "@" the folder
// itself. file is the one name that may be in that folder afterwards.
struct FileCase {
    const char* name;
    std::vector<std::string> args;
    const char* file;
    Check check;
    double tolerance;  // Floats: the largest difference; Length: frames either way
    int rate;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class CliFileTypes : public ::testing::TestWithParam<FileCase> {};

TEST_P(CliFileTypes, ReadBackAsTheLibraryRenders) {
    const FileCase& c = GetParam();
    const std::string tune = fixture("stereo.qem");
    TempDir dir;
    std::vector<std::string> args = {"render", tune, "-l", "0.5"};
    for (const std::string& a : c.args) args.push_back(a[0] == '@' ? dir.path + a.substr(1) : a);
    RunResult r = runVelmo(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(dir.list(), std::vector<std::string>{c.file});
    int rate = 0;
    const std::vector<float> got = readFloats(dir / c.file, rate);
    EXPECT_EQ(rate, c.rate);
    switch (c.check) {
        case Check::Shorts: {
            const std::vector<int16_t> want = libraryShorts(tune);
            // Without this, two silent or empty renders would compare as equal.
            ASSERT_TRUE(anyNonZero(want));
            EXPECT_TRUE(readSound(dir / c.file).samples == want);
            break;
        }
        case Check::Floats: {
            const std::vector<float> want = libraryFloats(tune);
            EXPECT_LE(farthest(got, want), c.tolerance);
            break;
        }
        case Check::Length: {
            // Interleaved stereo has two samples to a frame. Half a second is 44100 * 500 / 1000 =
            // 22050 frames, or 24000 at 48000 Hz.
            const double frames = static_cast<double>(got.size()) / 2;
            EXPECT_NEAR(frames, c.rate * kMs / 1000.0, c.tolerance);
            double loudest = 0;
            for (float s : got) loudest = std::max(loudest, std::fabs(static_cast<double>(s)));
            EXPECT_GT(loudest, 0.05) << "the sound is there";
            break;
        }
    }
}

// The tolerance 1.01 / 8388608 is just over one step of a 24-bit sample, whose full scale is 2^23;
// float and 16-bit files must match exactly. Of the Length rows only Mp3 may be off, by up to 1152
// frames. Rows with -d take the file name from the tune, so stereo.qem gives stereo.flac.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFileTypes,
    ::testing::Values(
        FileCase{"Wav16", {"-o", "@/x.wav"}, "x.wav", Check::Shorts, 0, 44100},
        FileCase{"Flac16", {"-d", "@", "-t", "flac"}, "stereo.flac", Check::Shorts, 0, 44100},
        FileCase{"Wav24", {"-o", "@/x.wav", "--bits", "24"}, "x.wav", Check::Floats, 1.01 / 8388608, 44100},
        FileCase{"Flac24", {"-d", "@", "-t", "flac", "--bits", "24"}, "stereo.flac", Check::Floats, 1.01 / 8388608, 44100},
        FileCase{"WavFloat", {"-o", "@/x.wav", "--bits", "32f"}, "x.wav", Check::Floats, 0, 44100},
        FileCase{"Wav16Named", {"-o", "@/x.wav", "--bits", "16"}, "x.wav", Check::Shorts, 0, 44100},
        FileCase{"Ogg", {"-d", "@", "-t", "ogg", "--quality", "3"}, "stereo.ogg", Check::Length, 0, 44100},
        FileCase{"Opus", {"-o", "@/x.opus"}, "x.opus", Check::Length, 0, 48000},
        FileCase{"OpusAt24k", {"-o", "@/x.opus", "--rate", "24000"}, "x.opus", Check::Length, 0, 24000},
        FileCase{"Mp3", {"-o", "@/x.mp3", "--quality", "8"}, "x.mp3", Check::Length, 1152, 44100}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// --quality reaches the encoder: the best quality takes more bytes than the smallest.
TEST(CliFileTypes, QualityChangesTheFile) {
    for (const char* type : {"ogg", "opus", "mp3"}) {
        TempDir dir;
        // Both files go into one folder under their own names, such as q0.ogg and q10.ogg, for the
        // comparison of sizes.
        for (const char* q : {"0", "10"}) {
            RunResult r = runVelmo({"render", fixture("stereo.qem"), "-l", "2", "-t", type, "-d", dir.path, "--name",
                                    std::string("q") + q, "--quality", q});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        EXPECT_LT(readFile(dir / ("q0." + std::string(type))).size(), readFile(dir / ("q10." + std::string(type))).size())
            << type;
    }
}

// -o - --type wav: a WAV stream that libsndfile reads from a pipe as it comes.
TEST(CliWavStream, ReadFromAPipe) {
    const std::string tune = fixture("stereo.qem");
    const std::vector<float> floats = libraryFloats(tune);
    std::vector<float> shorts;
    // Dividing by 32768 gives the floats libsndfile returns for 16-bit samples, for example 0.5
    // for 16384. A power of two divides without rounding here, so the tolerance can be 0.
    for (int16_t s : libraryShorts(tune)) shorts.push_back(static_cast<float>(s) / 32768);
    struct Case {
        const char* bits;
        const std::vector<float>& want;
        double tolerance;
    };
    const Case cases[] = {{"16", shorts, 0}, {"24", floats, 1.01 / 8388608}, {"32f", floats, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        TempDir dir;
        ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
        std::vector<float> got;
        int rate = 0;
        // Opening a FIFO blocks until the other end is opened too, so the reader needs its own
        // thread and has to be started before the tool runs. got and rate belong to that thread
        // until join().
        std::thread reader([&] { got = readFloats(dir / "pipe", rate); });
        RunSetup setup;
        setup.stdoutKind = RunSetup::Stdout::File;
        setup.stdoutPath = dir / "pipe";
        // The pipe exists already, so the flags only open it for writing and do not create or
        // truncate.
        setup.stdoutFlags = O_WRONLY;
        setup.timeoutSeconds = 30;
        RunResult r = runVelmoWith({"render", tune, "-l", "0.5", "-o", "-", "-t", "wav", "--bits", c.bits}, setup);
        reader.join();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(rate, 44100);
        EXPECT_LE(farthest(got, c.want), c.tolerance);
    }
}

TEST(CliFileTypes, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-t", "aiff"}, "--type: 'aiff' is not wav, flac, ogg, opus or mp3"},
        {{"-o", "@x.wav", "-t", "flac"}, "--type flac: @x.wav names another type"},
        {{"-o", "@x.flac", "--bits", "32f"}, "--bits 32f: FLAC cannot hold float samples; use --bits 24, or --type wav for floats"},
        {{"-o", "@x.ogg", "--bits", "24"}, "--bits: for WAV and FLAC files only"},
        {{"-o", "-", "--bits", "24"}, "--bits: for WAV and FLAC; raw output takes --format s16 or f32"},
        {{"--bits", "20"}, "--bits: '20' is not 16, 24 or 32f"},
        {{"-t", "ogg", "--quality", "11"}, "--quality: '11' is not a quality from 0 to 10"},
        {{"--quality", "5"}, "--quality: for ogg, opus and mp3 only"},
        {{"-t", "opus", "--rate", "44100"}, "--rate: Opus files are 8000, 12000, 16000, 24000 or 48000 Hz"},
        {{"-o", "-", "-t", "flac"}, "--type flac: standard output takes raw PCM, or a WAV stream with --type wav"},
        {{"-o", "-", "-t", "wav", "-a"},
         "--type wav: a WAV stream on standard output holds one song; give one tune without --all-songs"},
        {{"--stems", "--bits", "24"}, "--stems: the voices are rendered as 16-bit samples; leave out --bits"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args = {"render", fixture("beeps.qem"), "-l", "0.2", "-d", dir.path};
        for (const std::string& a : c.args) args.push_back(a[0] == '@' ? dir / a.substr(1) : a);
        // Elements 4 and 5 are -d and its folder, so the list above must keep its order. A case
        // that uses -o has to put it first to be recognized here.
        if (c.args[0] == "-o") args.erase(args.begin() + 4, args.begin() + 6);  // no -d beside -o
        RunResult r = runVelmo(args);
        std::string err = c.err;
        // Only the first '@' is replaced, with the folder and a slash, to match the argument built
        // above.
        if (size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, dir.path + "/");
        EXPECT_EQ(r.status, 2) << err;
        EXPECT_EQ(r.err, "velmo: " + err + "\n");
        EXPECT_EQ(dir.list(), std::vector<std::string>{}) << err;
    }
}

// A write that fails part-way, on a device or at a size limit: the system's
// reason for every type, a non-zero exit, and no file left behind.
TEST(CliFailedWrite, GivesItsReasonAndLeavesNothing) {
    const std::string tune = fixture("stereo.qem");
    // LeakSanitizer reads this when it is built in. print_suppressions=0 keeps its list of matched
    // suppressions off standard error, which is compared whole below.
    const Env lsan = {{"LSAN_OPTIONS", "print_suppressions=0:suppressions=" CLI_SOURCE_DIR "/ogg_failure.supp"}};
    for (const char* type : {"wav", "flac", "ogg", "opus", "mp3"}) {
        SCOPED_TRACE(type);
        // Writes to /dev/full fail with ENOSPC. The name has no extension, so the type has to come
        // from -t.
        RunResult full = runVelmo({"render", tune, "-l", "3", "-o", "/dev/full", "-t", type}, lsan);
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "velmo: " + tune + ": cannot write /dev/full: No space left on device\n");

        // A file may not grow past 16 KiB: the next write fails with EFBIG (its signal ignored).
        TempDir dir;
        const std::string out = dir / ("x." + std::string(type));
        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        // Only the soft limit is lowered, since an unprivileged process may raise it again up to
        // the hard limit but could not undo a lower hard one.
        small.rlim_cur = 16384;
        // By default SIGXFSZ ends a process. A child inherits both the ignored signal and the
        // limit, through exec as well, so they are set here around the run, and the write returns
        // an error the tool can report.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        RunResult big = runVelmo({"render", tune, "-l", "3", "-o", out}, lsan);
        // Restored before the checks, so that this process and the next round can write files of
        // full size.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(big.status, 1);
        EXPECT_EQ(big.err, "velmo: " + tune + ": cannot write " + out + ": File too large\n");
        EXPECT_EQ(dir.list(), std::vector<std::string>{}) << "neither the file nor its temporary file is left";
    }
}

}  // namespace
