// SPDX-License-Identifier: MIT
// velmo play through SDL's disk driver: what reaches the "sound card" is what render writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include "cli_support.h"

namespace {

size_t firstSound(const std::vector<int16_t>& s) {
    auto it = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    return static_cast<size_t>(it - s.begin()) & ~size_t(1);  // whole frames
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
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir / "card.raw").c_str(), 1);
        execl(VELMO_BINARY, VELMO_BINARY, "play", fixture("beeps.qem").c_str(), "--length", "300:00",
              static_cast<char*>(nullptr));
        _exit(127);
    }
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
