// SPDX-License-Identifier: MIT
// velmo's voice and output options end to end: --mute and --solo, --stems
// (files read back equal the solo renders), --rate, --format, the tags of
// written files, --replaygain, --normalize and info --loudness, the usage
// errors, and play at a terminal driven by keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <flacfile.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

#include "../../apps/loudness.h"
#include "cli_support.h"

namespace {

std::vector<int16_t> rawRender(const std::vector<std::string>& args) { return renderPcm(args); }

double loudnessOf(const std::vector<int16_t>& samples, int rate) {
    LoudnessMeter meter(rate);
    meter.add(samples.data(), samples.size() / 2);
    return meter.integrated();
}

std::string stringOf(const std::string& path, int field) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return "(cannot open)";
    const char* s = sf_get_string(file, field);
    std::string out = s ? s : "(none)";
    sf_close(file);
    return out;
}

// The tune with its first NAME line's bytes replaced.
std::string tuneNamed(const TempDir& dir, const std::string& name) {
    std::string bytes = readFile(fixture("beeps.qem"));
    const std::string old = "NAME Rising beeps";
    bytes.replace(bytes.find(old), old.size(), "NAME " + name);
    const std::string path = dir / "named.qem";
    writeFile(path, bytes);
    return path;
}

}  // namespace

// --mute takes voices out, --solo keeps only the ones named: complements
// give the same sound; muting everything a tune plays leaves silence.
TEST(CliVoices, MuteAndSoloAreComplements) {
    const std::string tune = fixture("stereo.qem");
    EXPECT_EQ(rawRender({tune, "-l", "0.5", "--mute", "2-8"}), rawRender({tune, "-l", "0.5", "--solo", "1"}));
    EXPECT_EQ(rawRender({tune, "-l", "0.5", "--mute", "1,5"}), rawRender({tune, "-l", "0.5", "--solo", "2-4,6-8"}));
    const auto all = rawRender({tune, "-l", "0.5"});
    const auto none = rawRender({tune, "-l", "0.5", "--mute", "1-8"});
    EXPECT_NE(all, none);
    // Silence is 0 for the listener and the chips' silent level in their own output.
    for (size_t i = 0; i < none.size(); ++i) ASSERT_EQ(none[i], 0) << i;
    const auto exact = rawRender({tune, "-l", "0.5", "--mute", "1-8", "--exact"});
    for (size_t i = 1000; i < exact.size(); ++i) ASSERT_EQ(exact[i], -16384) << i;
}

// Stems: one file per voice, read back equal to the solo render of that
// voice; the mix beside them equals the plain render. Stereo, in WAV, with
// the default length's fade, in the listener's stage and in the exact one.
// (Not with --start: a seek plays the skipped part without the voices'
// own filters, so the stems after it are not the solo renders'.)
TEST(CliVoices, StemsEqualSoloRenders) {
    const std::string tune = fixture("stereo.qem");
    for (const std::vector<std::string>& stage : {std::vector<std::string>{}, {"--exact"}}) {
        SCOPED_TRACE(stage.empty() ? "click-free" : "exact");
        TempDir dir;
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.end(), stage.begin(), stage.end());
            return args;
        };
        RunResult r = runVelmo(with({"render", tune, "--stems", "--mix", "-o", dir / "two.wav"}));
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> expected = {"two.wav"};
        for (int v = 1; v <= 8; ++v) expected.push_back("two-voice" + std::to_string(v) + ".wav");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.list(), expected);
        EXPECT_EQ(readSound(dir / "two.wav").samples, rawRender(with({tune})));
        for (int v = 1; v <= 8; ++v) {
            const Sound stem = readSound(dir / ("two-voice" + std::to_string(v) + ".wav"));
            EXPECT_EQ(stem.sampleRate, 44100);
            EXPECT_TRUE(stem.samples == rawRender(with({tune, "--solo", std::to_string(v)})))
                << "voice " << v;
        }
    }
}

// Every song of a tune, in FLAC, at another rate and with a fade: the files
// are named by song and voice, and still equal their solo renders.
TEST(CliVoices, StemsOfEverySongAtAnotherRate) {
    TempDir dir;
    const std::string tune = fixture("beeps.qem");
    RunResult r = runVelmo({"render", tune, "-a", "-l", "0.5", "-f", "0.2", "--rate", "48000", "--stems", "-o",
                            dir / "b.flac"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected;
    for (int s = 1; s <= 3; ++s)
        for (int v = 1; v <= 4; ++v) expected.push_back("b-" + std::to_string(s) + "-voice" + std::to_string(v) + ".flac");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.list(), expected);
    for (int s = 1; s <= 3; ++s) {
        for (int v = 1; v <= 4; ++v) {
            const Sound stem = readSound(dir / ("b-" + std::to_string(s) + "-voice" + std::to_string(v) + ".flac"));
            EXPECT_EQ(stem.sampleRate, 48000);
            EXPECT_EQ(stem.samples.size(), 2u * 24000);
            EXPECT_TRUE(stem.samples == rawRender({tune, "-s", std::to_string(s), "-l", "0.5", "-f", "0.2", "--rate",
                                                   "48000", "--solo", std::to_string(v)}))
                << "song " << s << " voice " << v;
        }
    }
}

// --rate sets the file's rate and the number of frames; raw output in s16
// is the f32 samples times 32768, rounded and clipped, up to the fade (where
// the 16-bit samples are rounded, then faded and cut toward zero: within
// 1.5), and with --exact
// the f32 samples before the fade are the s16 ones over 32768.
TEST(CliVoices, RateAndFormat) {
    TempDir dir;
    const std::string tune = fixture("beeps.qem");
    ASSERT_EQ(runVelmo({"render", tune, "-l", "2", "--rate", "96000", "-o", dir / "r.wav"}).status, 0);
    const Sound r = readSound(dir / "r.wav");
    EXPECT_EQ(r.sampleRate, 96000);
    EXPECT_EQ(r.samples.size(), 2u * 192000);
    EXPECT_EQ(rawRender({tune, "-l", "2", "--rate", "22050"}).size(), 2u * 44100);

    for (const bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact" : "click-free");
        std::vector<std::string> args = {tune, "-l", "0.5", "-f", "0.2"};
        if (exact) args.push_back("--exact");
        std::vector<std::string> asFloat = {"render", "-o", "-", "--format", "f32"};
        asFloat.insert(asFloat.end(), args.begin(), args.end());
        RunResult f = runVelmo(asFloat);
        ASSERT_EQ(f.status, 0) << f.err;
        const auto shorts = rawRender(args);
        ASSERT_EQ(f.out.size(), shorts.size() * sizeof(float));
        std::vector<float> floats(shorts.size());
        std::memcpy(floats.data(), f.out.data(), f.out.size());
        const size_t fadeStart = 2 * (22050 - 8820);
        for (size_t i = 0; i < shorts.size(); ++i) {
            const double v = double(floats[i]) * 32768;
            if (i >= fadeStart) {
                ASSERT_NEAR(shorts[i], v, 1.5) << i;
                continue;
            }
            ASSERT_EQ(shorts[i], std::clamp(std::nearbyint(v), -32768.0, 32767.0)) << i;
            if (exact) {
                ASSERT_EQ(floats[i], shorts[i] / 32768.0f) << i;
            }
        }
        args.insert(args.end(), {"--format", "s16"});
        EXPECT_EQ(rawRender(args), shorts);
    }
}

// NAME, AUTHOR, DATE and the song number in WAV, FLAC and Ogg files; a name
// in Latin-1 arrives as UTF-8, one in UTF-8 as it is.
TEST(CliVoices, TagsFromTheHeader) {
    TempDir dir;
    struct Case {
        const char* ext;
    };
    for (const char* ext : {".wav", ".flac", ".ogg"}) {
        const std::string out = dir / (std::string("t") + ext);
        RunResult r = runVelmo({"render", fixture("beeps.qem"), "-s", "2", "-l", "0.5", "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(stringOf(out, SF_STR_TITLE), "Rising beeps") << ext;
        EXPECT_EQ(stringOf(out, SF_STR_ARTIST), "Velmo tests") << ext;
        EXPECT_EQ(stringOf(out, SF_STR_DATE), "2026") << ext;
        EXPECT_EQ(stringOf(out, SF_STR_TRACKNUMBER), "2") << ext;
    }
    for (const auto& [name, utf8] : {std::pair<std::string, std::string>{"Caf\xe9 beeps", "Caf\xc3\xa9 beeps"},
                                     {"Caf\xc3\xa9 beeps", "Caf\xc3\xa9 beeps"}}) {
        const std::string tune = tuneNamed(dir, name);
        ASSERT_EQ(runVelmo({"render", tune, "-l", "0.2", "-y", "-o", dir / "n.flac"}).status, 0);
        EXPECT_EQ(stringOf(dir / "n.flac", SF_STR_TITLE), utf8);
        // Stems carry their voice in the title.
        ASSERT_EQ(runVelmo({"render", tune, "-l", "0.2", "-y", "--stems", "-o", dir / "n.wav"}).status, 0);
        EXPECT_EQ(stringOf(dir / "n-voice3.wav", SF_STR_TITLE), utf8 + " (voice 3)");
    }
}

// ReplayGain: the track gain takes the written samples to -18 LUFS, the
// peak is their largest magnitude; in FLAC and in Ogg, read back through
// TagLib.
TEST(CliVoices, ReplayGainTags) {
    TempDir dir;
    for (const char* ext : {".flac", ".ogg"}) {
        const std::string out = dir / (std::string("g") + ext);
        RunResult r = runVelmo({"render", TUNES_DIR "/demo.qem", "-l", "8", "--replaygain", "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        TagLib::Ogg::XiphComment* comment = nullptr;
        std::unique_ptr<TagLib::FLAC::File> flac;
        std::unique_ptr<TagLib::Ogg::Vorbis::File> ogg;
        if (std::string(ext) == ".flac") {
            flac = std::make_unique<TagLib::FLAC::File>(out.c_str());
            comment = flac->xiphComment();
        } else {
            ogg = std::make_unique<TagLib::Ogg::Vorbis::File>(out.c_str());
            comment = ogg->tag();
        }
        ASSERT_NE(comment, nullptr) << ext;
        const auto fields = comment->fieldListMap();
        ASSERT_TRUE(fields.contains("REPLAYGAIN_TRACK_GAIN")) << ext;
        ASSERT_TRUE(fields.contains("REPLAYGAIN_TRACK_PEAK")) << ext;
        const std::string gain = fields["REPLAYGAIN_TRACK_GAIN"].front().to8Bit();
        const double peak = std::atof(fields["REPLAYGAIN_TRACK_PEAK"].front().toCString());
        EXPECT_NE(gain.find(" dB"), std::string::npos) << gain;
        // The title written by libsndfile survives the tags.
        EXPECT_EQ(comment->title().to8Bit(true), "Morning Circuit / Night Wires") << ext;
        if (std::string(ext) == ".flac") {
            const Sound s = readSound(out);
            const double lufs = loudnessOf(s.samples, 44100);
            EXPECT_NEAR(std::atof(gain.c_str()), -18.0 - lufs, 0.006) << gain;
            int top = 0;
            for (int16_t v : s.samples) top = std::max(top, std::abs(int(v)));
            EXPECT_NEAR(peak, top / 32768.0, 1e-6);
        }
    }
}

// --normalize: the file read back and measured again is at the target; the
// measurement itself falls by 6.02 LU when the samples are halved; info
// --loudness reports what the samples measure.
TEST(CliVoices, LoudnessAndNormalizing) {
    TempDir dir;
    const std::string tune = TUNES_DIR "/demo.qem";
    for (const char* target : {"-23", "-30"}) {
        RunResult r = runVelmo({"render", tune, "-l", "10", "--normalize", target, "-y", "-o", dir / "n.flac"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NEAR(loudnessOf(readSound(dir / "n.flac").samples, 44100), std::atof(target), 0.1) << target;
    }
    std::vector<int16_t> samples = rawRender({tune, "-l", "10"});
    const double full = loudnessOf(samples, 44100);
    for (int16_t& s : samples) s = static_cast<int16_t>(s / 2);
    EXPECT_NEAR(full - loudnessOf(samples, 44100), 6.02, 0.05);

    RunResult info = runVelmo({"info", "--loudness", tune});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto song1 = rawRender({tune, "-s", "1"});
    char expected[32];
    std::snprintf(expected, sizeof expected, "; %.1f LUFS", loudnessOf(song1, 44100));
    EXPECT_NE(info.out.find(expected), std::string::npos) << info.out << expected;
    RunResult json = runVelmo({"info", "--loudness", "--json", tune});
    EXPECT_NE(json.out.find("\"loudness_lufs\":-"), std::string::npos) << json.out;
    EXPECT_EQ(runVelmo({"info", "--json", tune}).out.find("loudness_lufs"), std::string::npos);

    // A gain that would clip says so, and still writes the file.
    RunResult loud = runVelmo({"render", tune, "-l", "5", "--normalize", "0", "-o", dir / "loud.wav"});
    EXPECT_EQ(loud.status, 0) << loud.err;
    EXPECT_NE(loud.err.find("clips"), std::string::npos) << loud.err;
    EXPECT_TRUE(fileExists(dir / "loud.wav"));
}

// Usage errors: exit status 2, a message naming what is wrong, nothing written.
TEST(CliVoices, UsageErrors) {
    TempDir dir;
    const std::string mono = fixture("beeps.qem");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"render", mono, "--solo", "5", "-o", dir / "x.wav"}, "--solo: voice 5: the tune has 4 voices"},
        {{"play", mono, "--mute", "1,6"}, "--mute: voice 6: the tune has 4 voices"},
        {{"render", mono, "--solo", "0", "-o", dir / "x.wav"}, "voice 0 is not a voice"},
        {{"render", mono, "--solo", "9", "-o", dir / "x.wav"}, "voice 9 is not a voice"},
        {{"render", mono, "--mute", "a", "-o", dir / "x.wav"}, "'a' is not a voice number"},
        {{"render", mono, "--mute", "1,,2", "-o", dir / "x.wav"}, "'' is not a voice number"},
        {{"render", mono, "--mute", "3-1", "-o", dir / "x.wav"}, "is not a voice"},
        {{"render", mono, "--mute", "1", "--solo", "2", "-o", dir / "x.wav"}, "excludes"},
        {{"render", mono, "--rate", "7999", "-o", dir / "x.wav"}, "--rate: '7999' is not a rate"},
        {{"render", mono, "--rate", "192001", "-o", dir / "x.wav"}, "--rate: '192001'"},
        {{"play", mono, "--rate", "fast"}, "--rate: 'fast'"},
        {{"render", mono, "--stems", "-o", "-"}, "--stems: writes one file per voice"},
        {{"render", mono, "--mix", "-o", dir / "x.wav"}, "--mix: only with --stems"},
        {{"render", mono, "--format", "f32", "-o", dir / "x.wav"}, "--format: only for -o -"},
        {{"render", mono, "--format", "u8", "-o", "-"}, "--format: 'u8' is not s16 or f32"},
        {{"render", mono, "--replaygain", "-o", dir / "x.wav"}, "--replaygain: only FLAC and Ogg"},
        {{"render", mono, "--replaygain"}, "--replaygain: only FLAC and Ogg"},
        {{"render", mono, "--normalize", "loud", "-o", dir / "x.wav"}, "--normalize: 'loud'"},
        {{"render", mono, "--normalize", "3", "-o", dir / "x.wav"}, "from -70 to 0 LUFS"},
    };
    for (const Case& c : cases) {
        RunResult r = runVelmo(c.args, {{"SDL_AUDIODRIVER", "dummy"}});
        EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(dir.list().empty());
}

namespace {

// velmo with standard input, output and error on one pseudo-terminal: the
// keys are typed in after the given pauses; returns the screen's bytes.
RunResult runWithKeys(const std::vector<std::string>& args, const Env& env,
                      const std::vector<std::pair<int, std::string>>& keys) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        std::string binary = VELMO_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(VELMO_BINARY, argv.data());
        _exit(127);
    }
    std::string shown;
    auto readFor = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < until) {
            struct pollfd p {master, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return false;
            shown.append(buffer, static_cast<size_t>(n));
        }
        return true;
    };
    // Keys count once play has put the terminal in raw mode, which it does
    // before it names the keys.
    for (int i = 0; i < 300 && shown.find("keys:") == std::string::npos && readFor(100);) ++i;
    for (const auto& [pause, text] : keys) {
        if (!readFor(pause)) break;
        if (write(master, text.data(), text.size()) < 0) break;
    }
    // The rest, until the program ends (at most 30 s).
    for (int i = 0; i < 300 && readFor(100);) ++i;
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), {}, shown};
}

}  // namespace

// At a terminal play takes keys: digits toggle voices (the meter shows x for
// a muted one), s solos, n moves on, p goes back, space pauses, q quits.
TEST(CliVoices, PlayTakesKeysAtATerminal) {
    TempDir dir;
    const Env env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir / "card.raw"}};
    const auto start = std::chrono::steady_clock::now();
    RunResult r = runWithKeys({"play", fixture("stereo.qem"), "-l", "60"}, env,
                              {{600, "2"}, {400, "7"}, {400, "s"}, {300, "5"}, {400, " "}, {400, " "}, {300, "q"}});
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(took, 40.0) << "q ends play before the song's 60 s";
    EXPECT_NE(r.err.find("keys: 1-8 voice, s solo, space pause, n next, p previous, q quit"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("song 1/1"), std::string::npos) << r.err;
    // Muted 2 and 7, then solo mode, then 5 alone, paused and resumed.
    EXPECT_NE(r.err.find(" 2x "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" 7x "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1x 2x 3x 4x 5"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  solo"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  paused"), std::string::npos) << r.err;

    // n and p walk the songs.
    RunResult walk = runWithKeys({"play", fixture("beeps.qem"), "-a", "-l", "60"}, env,
                                 {{500, "n"}, {500, "n"}, {500, "p"}, {500, "q"}});
    EXPECT_EQ(walk.status, 0) << walk.err;
    const size_t one = walk.err.find("song 1/3"), two = walk.err.find("song 2/3"), three = walk.err.find("song 3/3");
    ASSERT_NE(one, std::string::npos) << walk.err;
    ASSERT_NE(two, std::string::npos) << walk.err;
    ASSERT_NE(three, std::string::npos) << walk.err;
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    EXPECT_NE(walk.err.find("song 2/3", three), std::string::npos) << "p goes back to song 2";
}

namespace {

// The positions the status line showed for one song ("song 1/3  0:10.4 / 0:30"), in seconds.
std::vector<double> shownPositions(const std::string& screen, const std::string& song) {
    std::vector<double> at;
    for (size_t i = screen.find(song); i != std::string::npos; i = screen.find(song, i + 1)) {
        unsigned minutes = 0;
        double seconds = 0;
        if (std::sscanf(screen.c_str() + i + song.size(), "  %u:%lf", &minutes, &seconds) == 2)
            at.push_back(minutes * 60 + seconds);
    }
    return at;
}

}  // namespace

// Right and left move 5 s on and back within the song; past the end, play
// moves on to the next song. (The pauses leave a slow start, under valgrind
// say, time to take the keys one group at a time.)
TEST(CliVoices, ArrowsSeekWithinTheSong) {
    TempDir dir;
    const Env env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir / "card.raw"}};
    RunResult r = runWithKeys({"play", fixture("beeps.qem"), "-a", "-l", "30"}, env,
                              {{2000, "\x1b[C\x1b[C\x1b[C"}, {1000, "\x1b[D"}, {1000, "\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C"},
                               {1000, "q"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("left/right 5 s back/on"), std::string::npos) << r.err;
    const std::vector<double> at = shownPositions(r.err, "song 1/3");
    ASSERT_FALSE(at.empty()) << r.err;
    // 15 s on, then 5 back, then 25 on: past 0:30 and into song 2.
    bool on = false, back = false;
    for (size_t i = 1; i < at.size(); ++i) {
        on |= !back && at[i] - at[i - 1] > 13;
        back |= on && at[i - 1] - at[i] > 3;
    }
    EXPECT_TRUE(on) << r.err;
    EXPECT_TRUE(back) << r.err;
    EXPECT_NE(r.err.find("song 2/3"), std::string::npos) << r.err;
}
