// SPDX-License-Identifier: MIT
// velmo render of a stereo tune to FLAC while memory runs out: the n-th
// allocation of the process fails, for every n (fail_alloc.c, preloaded).
// Each run either writes the whole file or exits 1 with a line on standard
// error, and never leaves a file or a temporary file behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "cli_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

// Disabled: it fails today, for reasons outside the tool's own code. About
// 40 allocations are made by CLI11's validators as the program is loaded,
// before main() runs, where a failure can only abort; when libFLAC cannot
// allocate its encoder, libsndfile (1.2) goes on and crashes in a write (4
// allocations); and a few failures late in the FLAC encoding end with exit
// 0 and a short file (2). Run it with --gtest_also_run_disabled_tests.
TEST(CliAllocationFailure, DISABLED_RenderToFlacSurvivesEveryFailingAllocation) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator cannot be interposed";
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, "vgpreload")) GTEST_SKIP() << "valgrind replaces the allocator itself";
    const std::vector<std::string> args = {"render", fixture("stereo.qem"), "-l", "0.2", "-o"};
    TempDir dir;
    const std::string out = dir / "x.flac";
    auto run = [&](const Env& env) {
        std::vector<std::string> a = args;
        a.push_back(out);
        Env all = env;
        all.push_back({"LD_PRELOAD", FAIL_ALLOC_LIBRARY});
        return runVelmo(a, all);
    };
    RunResult counted = run({{"VELMO_COUNT_ALLOCATIONS", "1"}});
    ASSERT_EQ(counted.status, 0) << counted.err;
    const size_t at = counted.err.find("allocations: ");
    ASSERT_NE(at, std::string::npos) << counted.err;
    const long total = std::atol(counted.err.c_str() + at + 13);
    ASSERT_GT(total, 100);
    std::remove(out.c_str());
    std::map<std::string, std::vector<long>> wrong;  // what went wrong, and at which allocations
    for (long n = 1; n <= total; ++n) {
        RunResult r = run({{"VELMO_FAIL_ALLOCATION", std::to_string(n)}});
        const std::vector<std::string> left = dir.list();
        std::string problem;
        if (r.status == 0) {
            if (readSound(out).samples.size() != 2u * 8820) problem = "exit 0 without the whole file";
            else if (left.size() != 1) problem = "a temporary file beside the file";
        } else if (r.status == 1) {
            if (r.err.rfind("velmo: ", 0) != 0) problem = "exit 1 without a message";
            if (!left.empty()) problem = "exit 1 and a file left";
        } else {
            problem = "exit status " + std::to_string(r.status) + (left.empty() ? "" : ", a file left");
        }
        if (!problem.empty()) wrong[problem].push_back(n);
        for (const std::string& name : left) std::remove((dir / name).c_str());
    }
    std::string report;
    for (const auto& [problem, at] : wrong)
        report += "\n  " + problem + ": " + std::to_string(at.size()) + " times, allocations " +
                  std::to_string(at.front()) + " to " + std::to_string(at.back());
    EXPECT_TRUE(wrong.empty()) << "of " << total << " allocations:" << report;
}
