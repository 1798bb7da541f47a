// SPDX-License-Identifier: MIT
// Every time option reads the same forms: seconds (90, 90s, 1.5), m:ss(.fff)
// and h:mm:ss(.fff), at most 6:00:00, and refuses the rest with the same words.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_support.h"

namespace {

TEST(CliTimes, EveryFormGivesItsLength) {
    struct Case {
        const char* text;
        size_t frames;  // what -l TEXT renders
    };
    const Case cases[] = {
        {"1", 44100},         {"1s", 44100},        {"0.5", 22050},       {"0.5s", 22050},
        {".25", 11025},       {"0:01", 44100},      {"0:00.5", 22050},    {"0:00:01", 44100},
        {"0:00:00.250", 11025}, {"0:00:01.5", 66150},
    };
    for (const Case& c : cases) {
        RunResult r = runVelmo({"render", fixture("beeps.qem"), "-s", "3", "-o", "-", "-l", c.text});
        EXPECT_EQ(r.status, 0) << c.text << ": " << r.err;
        EXPECT_EQ(r.out.size(), c.frames * 4) << c.text;
    }
}

// The same parser behind --length, --fade and --start of render, play and
// bench: the largest times are accepted (the option checks that follow the
// parse tell), one step more is refused with the limit in the message.
TEST(CliTimes, ErrorsAndTheLimit) {
    struct Case {
        std::vector<std::string> args;  // after the command and the tune
        std::string message;            // the whole of standard error
    };
    const std::string notATime = "' is not a time (90, 90s, 1.5, m:ss or h:mm:ss)\n";
    const Case cases[] = {
        {{"-l", "1:5"}, "velmo: --length: '1:5" + notATime},
        {{"-l", "1:60"}, "velmo: --length: '1:60" + notATime},
        {{"-l", "1:60:00"}, "velmo: --length: '1:60:00" + notATime},
        {{"-l", "1:00:5"}, "velmo: --length: '1:00:5" + notATime},
        {{"-l", "1::00"}, "velmo: --length: '1::00" + notATime},
        {{"-l", "1:00:00:00"}, "velmo: --length: '1:00:00:00" + notATime},
        {{"-l", "90m"}, "velmo: --length: '90m" + notATime},
        {{"-l", "s"}, "velmo: --length: 's" + notATime},
        {{"--length=-3"}, "velmo: --length: '-3" + notATime},
        {{"-l", "6:00:00.001"}, "velmo: --length: 6:00:00.001 is longer than 6:00:00\n"},
        {{"-l", "360:01"}, "velmo: --length: 360:01 is longer than 6:00:00\n"},
        {{"-l", "21601s"}, "velmo: --length: 21601s is longer than 6:00:00\n"},
        {{"-f", "6:00:01"}, "velmo: --fade: 6:00:01 is longer than 6:00:00\n"},
        {{"--start", "1:2"}, "velmo: --start: '1:2" + notATime},
        {{"-l", "0:00"}, "velmo: --length: 0:00 is too short\n"},
        // Accepted at the limit: the parse passes, the order of start and end does not.
        {{"-l", "1", "--start", "6:00:00"}, "velmo: --start: 6:00:00 is not before the end of --length 1\n"},
        {{"-l", "1", "--start", "21600s"}, "velmo: --start: 21600s is not before the end of --length 1\n"},
        {{"-l", "1", "--start", "360:00.000"}, "velmo: --start: 360:00.000 is not before the end of --length 1\n"},
    };
    for (const char* command : {"render", "play", "bench"}) {
        for (const Case& c : cases) {
            const bool benchHasIt = std::none_of(c.args.begin(), c.args.end(),
                                                 [](const std::string& a) { return a == "-f" || a == "--start"; });
            if (std::string(command) == "bench" && !benchHasIt) continue;
            std::vector<std::string> args = {command, fixture("beeps.qem")};
            args.insert(args.end(), c.args.begin(), c.args.end());
            RunResult r = runVelmo(args, {{"SDL_AUDIODRIVER", "dummy"}});
            EXPECT_EQ(r.status, 2) << command << " " << c.args.back();
            EXPECT_EQ(r.err, c.message) << command;
            EXPECT_EQ(r.out, "");
        }
    }
}

}  // namespace
