// SPDX-License-Identifier: MIT
// Where the tool writes: never over one of its own inputs, never through a
// name someone else planted, under any name the file system accepts, not over
// a read-only file, into a FIFO as a stream, and never losing standard output
// without saying so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli_support.h"

namespace {

std::string expand(std::string text, const std::string& dir) {
    for (size_t at; (at = text.find("@dir")) != std::string::npos;) text.replace(at, 4, dir);
    return text;
}

struct InputCase {
    const char* name;
    std::vector<std::string> args;  // "@dir" is the test folder, holding t.qem, t5.wav and link.wav
    std::string appendStdoutTo;     // standard output appended to this file, else captured
    std::string err;                // the whole of standard error
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class CliOwnInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(CliOwnInput, IsNeverAnOutput) {
    const InputCase& c = GetParam();
    TempDir dir;
    copyFile(fixture("beeps.qem"), dir / "t.qem");
    copyFile(fixture("beeps.qem"), dir / "t5.wav");  // a tune, whatever its name says
    ASSERT_EQ(link((dir / "t.qem").c_str(), (dir / "link.wav").c_str()), 0);
    const std::string tune = readFile(dir / "t.qem");
    const std::vector<std::string> before = dir.list();
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a, dir.path));
    RunSetup setup;
    if (!c.appendStdoutTo.empty()) {
        setup.stdoutKind = RunSetup::Stdout::File;
        setup.stdoutPath = expand(c.appendStdoutTo, dir.path);
        setup.stdoutFlags = O_WRONLY | O_APPEND;
    }
    RunResult r = runVelmoWith(args, setup);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expand(c.err, dir.path));
    EXPECT_EQ(dir.list(), before) << "nothing written, nothing left behind";
    for (const char* name : {"t.qem", "t5.wav"}) EXPECT_TRUE(readFile(dir / name) == tune) << name << " is untouched";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliOwnInput,
    ::testing::Values(
        InputCase{"DefaultOutputIsTheTune", {"render", "@dir/t5.wav", "-l", "0.2"}, "",
                  "velmo: @dir/t5.wav: cannot write @dir/t5.wav: it is an input of this command\n"},
        InputCase{"OutputNamesTheTune", {"render", "@dir/t5.wav", "-o", "@dir/./t5.wav", "-l", "0.2"}, "",
                  "velmo: @dir/t5.wav: cannot write @dir/./t5.wav: it is an input of this command\n"},
        InputCase{"OutputIsAHardLink", {"render", "@dir/t.qem", "-o", "@dir/link.wav", "-l", "0.2"}, "",
                  "velmo: @dir/t.qem: cannot write @dir/link.wav: it is an input of this command\n"},
        InputCase{"StandardOutputAppendsToTheTune", {"render", "@dir/t.qem", "-o", "-", "-l", "0.2"}, "@dir/t.qem",
                  "velmo: @dir/t.qem: cannot write standard output: it is an input of this command\n"}));

// The old scheme's temporary names are .NAME.part-PID-N; a symlink planted at
// each of them must neither be followed nor stop the render.
TEST(CliTemporaryFile, PlantedSymlinksAreNotFollowed) {
    TempDir dir;
    writeFile(dir / "victim", "precious");
    RunSetup setup;
    std::vector<std::string> planted;
    setup.beforeStart = [&](pid_t pid) {
        for (int n = 0; n < 16; ++n) {
            planted.push_back(".out.wav.part-" + std::to_string(pid) + "-" + std::to_string(n));
            ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / planted.back()).c_str()), 0);
        }
    };
    RunResult r = runVelmoWith({"render", fixture("beeps.qem"), "-o", dir / "out.wav", "-l", "0.5"}, setup);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir / "victim") == "precious") << "the planted link was followed";
    struct stat st;
    ASSERT_EQ(lstat((dir / "out.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the output is a file of its own, not the planted link";
    EXPECT_EQ(readSound(dir / "out.wav").samples.size(), 44100u);
    for (const std::string& name : planted) {
        char target[4096];
        ssize_t n = readlink((dir / name).c_str(), target, sizeof target);
        EXPECT_EQ(std::string(target, n > 0 ? static_cast<size_t>(n) : 0), dir / "victim") << name;
    }
    EXPECT_EQ(dir.list().size(), planted.size() + 2) << "no temporary file left";
}

// Every name the file system takes works, even where the temporary name
// would be longer than a name may be.
TEST(CliTemporaryFile, LongestNamesWork) {
    TempDir dir;
    const std::string stem(251, 'x');
    copyFile(fixture("beeps.qem"), dir / (stem + ".qem"));
    RunResult byDefault = runVelmo({"render", dir / (stem + ".qem"), "-l", "0.2"});
    EXPECT_EQ(byDefault.status, 0) << byDefault.err;
    const std::string named = std::string(250, 'y') + ".flac";
    RunResult given = runVelmo({"render", fixture("beeps.qem"), "-o", dir / named, "-l", "0.2"});
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{stem + ".qem", stem + ".wav", named}));
    EXPECT_EQ(readSound(dir / (stem + ".wav")).samples.size(), 2u * 8820);
    EXPECT_EQ(readSound(dir / named).samples.size(), 2u * 8820);
}

TEST(CliOutputTarget, ReadOnlyFileIsRefused) {
    TempDir dir;
    writeFile(dir / "out.wav", "keep me");
    ASSERT_EQ(chmod((dir / "out.wav").c_str(), 0444), 0);
    RunResult r = runVelmo({"render", fixture("beeps.qem"), "-o", dir / "out.wav", "-l", "0.2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmo: " + fixture("beeps.qem") + ": cannot write " + dir / "out.wav" + ": it is read-only\n");
    EXPECT_TRUE(readFile(dir / "out.wav") == "keep me") << "the read-only file was replaced";
    EXPECT_EQ(dir.list(), std::vector<std::string>{"out.wav"});
}

class CliOutputFifo : public ::testing::TestWithParam<const char*> {};

// A reader in the background (bounded by a timeout) takes what velmo writes
// into the FIFO; the FIFO stays a FIFO and the stream is the song.
TEST_P(CliOutputFifo, IsWrittenIntoNotReplaced) {
    const std::string name = std::string("pipe") + GetParam();
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / name).c_str(), 0644), 0);
    pid_t reader = fork();
    if (reader == 0) {
        // cat FIFO > got.EXT
        int got = open((dir / ("got" + std::string(GetParam()))).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(got, 1);
        execlp("cat", "cat", (dir / name).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    RunSetup setup;
    setup.timeoutSeconds = 20;
    RunResult r = runVelmoWith({"render", fixture("beeps.qem"), "-o", dir / name, "-l", "0.5"}, setup);
    int status = 0;
    for (int waited = 0; waitpid(reader, &status, WNOHANG) == 0; ++waited) {
        if (waited == 300) {
            kill(reader, SIGKILL);  // nobody ever opened the FIFO for writing
            waitpid(reader, &status, 0);
            break;
        }
        usleep(10000);
    }
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still there";
    ASSERT_EQ(runVelmo({"render", fixture("beeps.qem"), "-o", dir / ("ref" + std::string(GetParam())), "-l", "0.5"}).status, 0);
    const Sound streamed = readSound(dir / ("got" + std::string(GetParam())));
    const Sound reference = readSound(dir / ("ref" + std::string(GetParam())));
    ASSERT_TRUE(anyNonZero(reference.samples));
    EXPECT_TRUE(streamed.samples == reference.samples) << streamed.samples.size() << " samples";
    EXPECT_EQ(streamed.sampleRate, 44100);
    std::vector<std::string> expected{"got" + std::string(GetParam()), name, "ref" + std::string(GetParam())};
    EXPECT_EQ(dir.list(), expected) << "no temporary file";
}

INSTANTIATE_TEST_SUITE_P(Formats, CliOutputFifo, ::testing::Values(".wav", ".flac"));

struct StdoutCase {
    const char* name;
    std::vector<std::string> args;
    bool closed;  // else /dev/full
    std::string err;
};

void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.name; }

class CliStandardOutput : public ::testing::TestWithParam<StdoutCase> {};

TEST_P(CliStandardOutput, FailedWriteIsAnError) {
    const StdoutCase& c = GetParam();
    // Under valgrind, which traces the tool too, valgrind takes the lowest
    // free descriptor for itself, so a closed standard output is open again.
    const char* preload = std::getenv("LD_PRELOAD");
    if (c.closed && preload && std::strstr(preload, "vgpreload"))
        GTEST_SKIP() << "valgrind reuses a closed standard output";
    RunSetup setup;
    setup.stdoutKind = c.closed ? RunSetup::Stdout::Closed : RunSetup::Stdout::File;
    setup.stdoutPath = "/dev/full";
    setup.stdoutFlags = O_WRONLY;
    std::vector<std::string> args = c.args;
    args.push_back(fixture("beeps.qem"));
    RunResult r = runVelmoWith(args, setup);
    EXPECT_EQ(r.status, 1);
    std::string err = c.err;
    if (size_t at = err.find("@tune"); at != std::string::npos) err.replace(at, 5, fixture("beeps.qem"));
    EXPECT_EQ(r.err, err) << "one line, once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliStandardOutput,
    ::testing::Values(
        StdoutCase{"InfoFull", {"info"}, false, "velmo: cannot write standard output: No space left on device\n"},
        StdoutCase{"InfoJsonFull", {"info", "--json"}, false, "velmo: cannot write standard output: No space left on device\n"},
        StdoutCase{"InfoClosed", {"info"}, true, "velmo: cannot write standard output: Bad file descriptor\n"},
        StdoutCase{"RawFull", {"render", "-o", "-", "-l", "0.2"}, false,
                   "velmo: @tune: cannot write standard output: No space left on device\n"}));

}  // namespace
