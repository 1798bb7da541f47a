// SPDX-License-Identifier: MIT
// Low memory: under an address-space limit (as `ulimit -v` sets it) just
// above what the tool needs to start, every run ends with its work done or
// with one line saying why not ("out of memory"), never with a crash.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "cli_support.h"

namespace {

bool underSanitizerOrValgrind() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "vgpreload");
#endif
}

RunResult runLimited(const std::vector<std::string>& args, rlim_t bytes) {
    RunSetup setup;
    setup.beforeStart = [bytes](pid_t pid) {
        const struct rlimit limit{bytes, bytes};
        prlimit(pid, RLIMIT_AS, &limit, nullptr);
    };
    return runVelmoWith(args, setup);
}

// The smallest limit (to 64 KiB) under which the tool gets as far as its help.
rlim_t startLimit() {
    rlim_t low = 1 << 20, high = rlim_t(1) << 32;
    while (high - low > (64 << 10)) {
        const rlim_t mid = low + (high - low) / 2;
        (runLimited({"--help"}, mid).status == 0 ? high : low) = mid;
    }
    return high;
}

struct Sweep {
    int succeeded = 0, outOfMemory = 0, crashed = 0;
};

// Runs the command under limits from the start limit up by 128 KiB steps.
// Each failure must be one line with a reason.
Sweep sweep(const std::vector<std::string>& args, rlim_t start, bool crashesAllowed) {
    Sweep s;
    for (int step = 0; step < 64; ++step) {
        RunResult r = runLimited(args, start + rlim_t(step) * (128 << 10));
        if (r.status > 128) {
            ++s.crashed;
            if (!crashesAllowed) ADD_FAILURE() << "signal " << r.status - 128 << " at step " << step << ": " << r.err;
            continue;
        }
        if (r.status == 0) {
            ++s.succeeded;
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind("velmo: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        if (r.err.find("out of memory") != std::string::npos) ++s.outOfMemory;
    }
    return s;
}

// Each case under the rising limits. Two libraries the tool writes through
// crash on their own under a tight limit (seen with libsoxr 0.1.3 inside
// soxr_create, and libsndfile 1.2.0 inside sf_writef_short for FLAC): for
// those a crash is reported as a skip until it is so no longer, and every
// other run is held to the same rule.
TEST(CliLowMemory, EveryRunEndsWithOutOfMemoryOrItsFiles) {
    if (underSanitizerOrValgrind()) GTEST_SKIP() << "the sanitizer and valgrind need more address space than the limit";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string output;
        const char* crashingLibrary;  // null: no crash allowed
    };
    const Case cases[] = {
        {"stems, WAV", {"--stems"}, "x.wav", nullptr},
        {"stems and mix, WAV", {"--stems", "--mix"}, "x.wav", nullptr},
        {"raw to standard output", {}, "-", nullptr},
        {"stems, FLAC", {"--stems"}, "x.flac", "libsndfile's FLAC writer"},
        {"another rate", {"--rate", "48000"}, "x.wav", "libsoxr"},
    };
    const rlim_t start = startLimit();
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> args = {"render", fixture("stereo.qem"), "-l", "1", "-o",
                                         c.output == "-" ? c.output : dir / c.output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Sweep s = sweep(args, start, c.crashingLibrary != nullptr);
        // The limits span the edge: some runs fail for want of memory, the
        // last ones have room enough.
        EXPECT_GT(s.outOfMemory, 0);
        EXPECT_GT(s.succeeded, 0);
        if (s.crashed > 0)
            skipped += std::string(skipped.empty() ? "" : "; ") + c.what + ": " + std::to_string(s.crashed) +
                       " runs crashed inside " + c.crashingLibrary;
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
