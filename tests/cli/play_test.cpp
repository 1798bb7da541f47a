// SPDX-License-Identifier: MIT
// velmo play through SDL's disk driver: what reaches the "sound card" is what render writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>

#include "cli_support.h"

namespace {

size_t firstSound(const std::vector<int16_t>& s) {
    auto it = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    return static_cast<size_t>(it - s.begin()) & ~size_t(1);  // whole frames
}

Env diskCard(const TempDir& dir) { return {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir / "card.raw"}}; }

// Whether `part` stands in `card` from its first sound on.
bool cardHolds(const std::vector<int16_t>& card, const std::vector<int16_t>& part) {
    const size_t b = firstSound(part);
    return std::search(card.begin(), card.end(), part.begin() + b, part.end()) != card.end();
}

// Starts `velmo play ARGS` in a process group of its own, playing into the
// disk driver's card.raw in dir, its standard error silenced.
pid_t startPlaying(const TempDir& dir, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir / "card.raw").c_str(), 1);
        std::vector<char*> argv = {const_cast<char*>(VELMO_BINARY), const_cast<char*>("play")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VELMO_BINARY, argv.data());
        _exit(127);
    }
    return pid;
}

// A bare list of files plays them, with play's options; the volume scales
// what reaches the device.
TEST(CliPlay, BareFilesAndTheVolume) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        double gain;
    };
    const std::string tune = fixture("beeps.qem");
    const Case cases[] = {
        {"bare file", {tune, "-s", "3", "-l", "0.5"}, 1},
        {"bare file, options first", {"-s", "3", "-l", "0.5", tune}, 1},
        {"play --volume 50%", {"play", tune, "-s", "3", "-l", "0.5", "--volume", "50%"}, 0.5},
        {"bare --volume -6dB", {tune, "-s", "3", "-l", "0.5", "--volume", "-6dB"}, std::pow(10.0, -6.0 / 20)},
        {"--volume +12 dB clips", {tune, "-s", "3", "-l", "0.5", "--volume", "+12 dB"}, std::pow(10.0, 12.0 / 20)},
        {"--volume 0%", {tune, "-s", "3", "-l", "0.5", "--volume", "0%"}, 0},
    };
    std::vector<int16_t> song = renderPcm({tune, "-s", "3", "-l", "0.5"});
    ASSERT_EQ(song.size(), 2u * 22050);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RunResult played = runVelmo(c.args, diskCard(dir));
        ASSERT_EQ(played.status, 0) << played.err;
        EXPECT_EQ(played.err, "");
        std::vector<int16_t> card = bytesToSamples(readFile(dir / "card.raw"));
        if (c.gain == 0) {
            EXPECT_FALSE(anyNonZero(card));
            continue;
        }
        std::vector<int16_t> expected(song);
        for (int16_t& v : expected)
            v = static_cast<int16_t>(std::clamp<long>(std::lround(v * c.gain), -32768, 32767));
        EXPECT_TRUE(cardHolds(card, expected));
    }
    // The dummy driver plays into nothing, as a test machine without a card would.
    RunResult dummy = runVelmo({tune, "-l", "0.2"}, {{"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(dummy.status, 0) << dummy.err;
    EXPECT_EQ(dummy.err, "");
}

TEST(CliPlay, ShuffleKeepsEverySongOnce) {
    const std::string beeps = fixture("beeps.qem"), stereo = fixture("stereo.qem");
    std::vector<int16_t> first = renderPcm({beeps, "-s", "1", "-l", "0.4"});
    std::vector<int16_t> second = renderPcm({stereo, "-l", "0.4"});
    TempDir dir;
    RunResult played = runVelmo({"play", "--shuffle", beeps, stereo, "-s", "1", "-l", "0.4"}, diskCard(dir));
    ASSERT_EQ(played.status, 0) << played.err;
    std::vector<int16_t> card = bytesToSamples(readFile(dir / "card.raw"));
    EXPECT_TRUE(cardHolds(card, first));
    EXPECT_TRUE(cardHolds(card, second));
    // Both songs and the device's silence around them: nothing played twice.
    EXPECT_LT(card.size(), first.size() + second.size() + 2u * 44100);
}

// --repeat starts again after the last song until stopped; a list whose
// every file fails ends at once rather than trying for ever.
TEST(CliPlay, RepeatPlaysAgainUntilStopped) {
    TempDir dir;
    std::vector<int16_t> song = renderPcm({fixture("beeps.qem"), "-s", "3", "-l", "0.3"});
    pid_t pid = startPlaying(dir, {"--repeat", fixture("beeps.qem"), "-s", "3", "-l", "0.3"});
    // Three passes' worth of sound reaching the device, then Ctrl-C.
    const size_t enough = 3 * song.size() * sizeof(int16_t);
    for (int i = 0; i < 6000 && readFile(dir / "card.raw").size() < enough; ++i) usleep(10000);
    kill(-pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<int16_t> card = bytesToSamples(readFile(dir / "card.raw"));
    const size_t a = firstSound(card), b = firstSound(song);
    ASSERT_GE(card.size(), a + 2 * (song.size() - b));
    // The song, and right behind it the song again from its start.
    EXPECT_TRUE(std::equal(song.begin() + b, song.end(), card.begin() + a));
    EXPECT_TRUE(std::equal(song.begin(), song.end(), card.begin() + a + (song.size() - b)));

    TempDir bad;
    writeFile(bad / "bad.qem", "QEMU\n");
    RunResult failing = runVelmo({"play", "--repeat", bad / "bad.qem"}, {{"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.err, "velmo: " + (bad / "bad.qem") + ": first line must be QEM\n");
}

// The sound device: a list, a choice, and one clear line when there is none.
TEST(CliPlay, Devices) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Env env;
        int status;
        std::string out, err;  // err: the whole of standard error, or its start when it ends in "..."
    };
    TempDir dir;
    writeFile(dir / "asound.conf", "pcm.!default { type hw card 31 }\nctl.!default { type hw card 31 }\n");
    const std::string tune = fixture("beeps.qem");
    const Case cases[] = {
        {"the list", {"--list-devices"}, {{"SDL_AUDIODRIVER", "dummy"}}, 0, "System audio output device\n", ""},
        {"the list through play", {"play", "--list-devices"}, {{"SDL_AUDIODRIVER", "dummy"}}, 0,
         "System audio output device\n", ""},
        {"a device by name", {"play", tune, "-l", "0.2", "--device", "System audio output device"},
         {{"SDL_AUDIODRIVER", "dummy"}}, 0, "", ""},
        {"no such device", {"play", tune, "-l", "0.2", "--device", "Nowhere"}, {{"SDL_AUDIODRIVER", "dummy"}}, 1, "",
         "velmo: audio: cannot open the sound device 'Nowhere': ..."},
        {"no sound card", {tune, "-l", "0.2"}, {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", dir / "asound.conf"}}, 1,
         "", "velmo: audio: no sound device to play on (..."},
        {"no driver at all", {tune, "-l", "0.2"}, {{"SDL_AUDIODRIVER", "none-such"}}, 1, "",
         "velmo: audio: no sound device to play on (..."},
        {"a bad volume", {tune, "--volume", "loud"}, {{"SDL_AUDIODRIVER", "dummy"}}, 2, "",
         "velmo: --volume: 'loud' is not a gain in dB (-60 to 20, e.g. -6dB) or percent (0% to 1000%)\n"},
        {"too loud", {tune, "--volume", "21dB"}, {{"SDL_AUDIODRIVER", "dummy"}}, 2, "",
         "velmo: --volume: '21dB' is not a gain in dB (-60 to 20, e.g. -6dB) or percent (0% to 1000%)\n"},
        {"no file", {"play"}, {{"SDL_AUDIODRIVER", "dummy"}}, 2, "", "velmo: FILE is required\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = runVelmo(c.args, c.env);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        const size_t dots = c.err.size() >= 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0 ? c.err.size() - 3 : 0;
        if (dots == 0) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_EQ(r.err.substr(0, dots), c.err.substr(0, dots));
            // One line, whatever the sound libraries would have printed.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
    }
}

TEST(CliPlay, DiskDriverReceivesTheRenderedSong) {
    TempDir dir;
    RunResult played = runVelmo({"play", fixture("beeps.qem"), "--song", "3", "--length", "1"},
                                {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir / "card.raw"}});
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.err.find("velmo:"), std::string::npos) << played.err;
    RunResult rendered = runVelmo({"render", fixture("beeps.qem"), "--song", "3", "--length", "1", "-o", "-"});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    std::vector<int16_t> card = bytesToSamples(readFile(dir / "card.raw"));
    std::vector<int16_t> song = bytesToSamples(rendered.out);
    ASSERT_TRUE(anyNonZero(song));
    // The device plays silence while it waits for the first block and after the
    // last, so line the two up on the first sound.
    size_t a = firstSound(card), b = firstSound(song);
    ASSERT_GE(card.size() - a, song.size() - b) << "the whole song reached the device";
    EXPECT_TRUE(std::equal(song.begin() + b, song.end(), card.begin() + a));
}

// Song after song, and file after file, without a gap: the device gets the
// renders one right behind the other.
TEST(CliPlay, SongsFollowEachOtherWithoutAGap) {
    TempDir dir;
    RunResult played = runVelmo({"play", fixture("beeps.qem"), "-a", fixture("stereo.qem"), "-l", "0.5", "--start", "0.25"},
                                {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir / "card.raw"}});
    ASSERT_EQ(played.status, 0) << played.err;
    std::vector<int16_t> expected;
    for (const auto& [tune, song] : {std::pair{"beeps.qem", "1"}, {"beeps.qem", "2"}, {"beeps.qem", "3"}, {"stereo.qem", "1"}}) {
        RunResult r = runVelmo({"render", fixture(tune), "--song", song, "-l", "0.5", "--start", "0.25", "-o", "-"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<int16_t> pcm = bytesToSamples(r.out);
        ASSERT_EQ(pcm.size(), 2u * 11025);
        expected.insert(expected.end(), pcm.begin(), pcm.end());
    }
    std::vector<int16_t> card = bytesToSamples(readFile(dir / "card.raw"));
    size_t a = firstSound(card), b = firstSound(expected);
    ASSERT_GE(card.size() - a, expected.size() - b);
    EXPECT_TRUE(std::equal(expected.begin() + b, expected.end(), card.begin() + a));
}

TEST(CliPlay, StatusLineOnATerminal) {
    TempDir dir;
    RunResult shown = runVelmoOnTerminal({"play", fixture("beeps.qem"), "--length", "0.5"},
                                         {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir / "card.raw"}});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.err.find("beeps.qem  song 2/3  0:00.5 / 0:00.5"), std::string::npos) << shown.err;
    // One line per song, each ending at its length.
    RunResult two = runVelmoOnTerminal({"play", fixture("beeps.qem"), "-s", "1", fixture("stereo.qem"), "-l", "0.4"},
                                       {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir / "card2.raw"}});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_NE(two.err.find("beeps.qem  song 1/3  0:00.4 / 0:00.4 \r\n"), std::string::npos) << two.err;
    EXPECT_NE(two.err.find("stereo.qem  song 1/1  0:00.4 / 0:00.4 \r\n"), std::string::npos) << two.err;
}

TEST(CliPlay, CtrlCStopsCleanly) {
    TempDir dir;
    pid_t pid = startPlaying(dir, {fixture("beeps.qem"), "--length", "300:00"});
    for (int i = 0; i < 1000 && !fileExists(dir / "card.raw"); ++i) usleep(10000);
    usleep(300000);
    kill(-pid, SIGINT);
    int status = 0;
    auto start = std::chrono::steady_clock::now();
    waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(seconds, 10.0) << "the stop is not waiting for the song's end";
}

}  // namespace
