// SPDX-License-Identifier: MIT
// Inputs that can be read only once: standard input ("-" and /dev/stdin), a
// pipe (<(...)) and a named FIFO give the same as the file itself, in every
// command, and never hang; what cannot be read is one line with the reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_support.h"

namespace {

// Runs velmo through the shell, so that its redirections and process
// substitution make the input; @tune is the tune's path, @dir the folder.
RunResult runShell(std::string line, const std::string& tune, const std::string& dir) {
    for (size_t at; (at = line.find("@tune")) != std::string::npos;) line.replace(at, 5, "'" + tune + "'");
    for (size_t at; (at = line.find("@dir")) != std::string::npos;) line.replace(at, 4, "'" + dir + "'");
    for (size_t at; (at = line.find("@velmo")) != std::string::npos;) line.replace(at, 6, VELMO_BINARY);
    const std::string script = dir + "/run.sh";
    writeFile(script, "exec >'" + dir + "/out' 2>'" + dir + "/err'\n" + line + "\n");
    // A hang would be the fault under test: the shell's timeout ends it.
    const int status = std::system(("timeout 60 bash '" + script + "'").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), readFile(dir + "/out"),
            readFile(dir + "/err")};
}

TEST(CliInput, ReadOnceInputsGiveWhatTheFileGives) {
    const std::string tune = fixture("beeps.qem");
    struct Case {
        const char* what;
        const char* input;  // the shell words that name the input and feed it
    };
    const Case cases[] = {
        {"'-' is standard input", "- <@tune"},
        {"'-' from a pipe", "- < <(cat @tune)"},
        {"/dev/stdin", "/dev/stdin <@tune"},
        {"process substitution", "<(cat @tune)"},
        {"a named FIFO", "@dir/fifo & cat @tune >@dir/fifo; wait $!"},
    };
    struct Command {
        std::vector<std::string> words;  // velmo's words before the input
        std::string expected;            // standard output for the tune's own path, with the name put right
    };
    RunResult info = runVelmo({"info", "--lengths-only", tune});
    RunResult render = runVelmo({"render", "-s", "3", "-l", "0.5", "-o", "-", tune});
    ASSERT_EQ(info.status, 0);
    ASSERT_EQ(render.status, 0);
    ASSERT_EQ(render.out.size(), 22050u * 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool isInfo : {true, false}) {
            TempDir dir;
            ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
            const std::string words = isInfo ? "info --lengths-only" : "render -s 3 -l 0.5 -o -";
            RunResult r = runShell("@velmo " + words + " " + c.input, tune, dir.path);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            if (isInfo) {
                // Three lines, each naming the input as it was given.
                std::string lines = info.out, name = r.out.substr(0, r.out.find('\t'));
                for (size_t at; (at = lines.find(tune)) != std::string::npos;) lines.replace(at, tune.size(), name);
                EXPECT_EQ(r.out, lines);
            } else {
                EXPECT_EQ(r.out, render.out);
            }
        }
    }
}

// The same input named twice is read once and used twice.
TEST(CliInput, StandardInputNamedTwice) {
    TempDir dir;
    RunResult r = runShell("@velmo info --lengths-only -s 1 - - <@tune", fixture("beeps.qem"), dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "-\t1\t3.000\tstated\n-\t1\t3.000\tstated\n");
}

TEST(CliInput, WhatCannotBeReadIsOneLine) {
    TempDir dir;
    writeFile(dir / "empty.qem", "");
    const std::string tune = fixture("beeps.qem");
    struct Case {
        std::string line;
        std::string message;
    };
    const Case cases[] = {
        {"@velmo info - </dev/null", "velmo: standard input: first line must be QEM\n"},
        {"@velmo info @dir", "velmo: " + dir.path + ": Is a directory\n"},
        {"@velmo render - -o - </dev/null", "velmo: standard input: first line must be QEM\n"},
        {"@velmo info @dir/empty.qem", "velmo: " + (dir / "empty.qem") + ": first line must be QEM\n"},
        {"@velmo info @dir/gone.qem", "velmo: " + (dir / "gone.qem") + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        RunResult r = runShell(c.line, tune, dir.path);
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(r.err, c.message) << c.line;
    }
}

}  // namespace
