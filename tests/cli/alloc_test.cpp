// SPDX-License-Identifier: MIT
// velmo render of a stereo tune while memory runs out: the n-th allocation
// made after main() has started fails (fail_alloc.c, preloaded), for every n,
// for each output format. Each run either exits 0 with the whole file, or
// exits 1 with one "velmo:" line on standard error and leaves no file and no
// temporary file behind.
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

struct AllocCase {
    const char* name;
    const char* output;  // file name; its extension picks the format
};

class CliAllocationFailure : public testing::TestWithParam<AllocCase> {};

bool oneVelmoLine(const std::string& err) {
    return err.rfind("velmo: ", 0) == 0 && err.find('\n') == err.size() - 1;
}

}  // namespace

TEST_P(CliAllocationFailure, RenderSurvivesEveryFailingAllocation) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator cannot be interposed";
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, "vgpreload")) GTEST_SKIP() << "valgrind replaces the allocator itself";
    TempDir dir;
    const std::string out = dir / GetParam().output;
    auto run = [&](const Env& env) {
        Env all = env;
        all.push_back({"LD_PRELOAD", FAIL_ALLOC_LIBRARY});
        return runVelmo({"render", fixture("stereo.qem"), "-l", "0.2", "-o", out}, all);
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
            const Sound sound = readSound(out);
            if (sound.channels != 2 || sound.samples.size() != 2u * 8820) problem = "exit 0 without the whole file";
            else if (left.size() != 1) problem = "a temporary file beside the file";
        } else if (r.status == 1) {
            if (!oneVelmoLine(r.err)) problem = "exit 1 without one velmo: line";
            else if (!left.empty()) problem = "exit 1 and a file left";
        } else {
            problem = "exit status " + std::to_string(r.status) + (left.empty() ? "" : ", a file left");
        }
        if (!problem.empty()) wrong[problem].push_back(n);
        for (const std::string& name : left) std::remove((dir / name).c_str());
    }
    std::string report;
    for (const auto& [problem, ns] : wrong) {
        report += "\n  " + problem + ": " + std::to_string(ns.size()) + " times, at";
        for (size_t i = 0; i < ns.size() && i < 8; ++i) report += " " + std::to_string(ns[i]);
        if (ns.size() > 8) report += " ...";
    }
    EXPECT_TRUE(wrong.empty()) << "of " << total << " allocations:" << report;
}

// FLAC is disabled (run it with --gtest_also_run_disabled_tests): libsndfile
// 1.2.0 does not check its own allocations in its FLAC code. A failed
// allocation inside sf_open_virtual's FLAC setup makes it crash there; in the
// first sf_writef_short, where it adds the tags to the FLAC header, it ignores
// a failed FLAC__metadata_object_vorbiscomment_insert_comment, and either
// crashes inside libFLAC's comment check or, with the comment count already
// raised, writes a header a reader loses sync on while the write reports
// success (exit 0 without the whole file); a failure later in that write
// crashes inside libsndfile too.
// (A parameter's name cannot disable its case: the FLAC case is an
// instantiation of its own whose name starts with DISABLED_.)
INSTANTIATE_TEST_SUITE_P(Outputs, CliAllocationFailure, testing::Values(AllocCase{"Wav", "x.wav"}),
                         [](const testing::TestParamInfo<AllocCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(DISABLED_Outputs, CliAllocationFailure, testing::Values(AllocCase{"Flac", "x.flac"}),
                         [](const testing::TestParamInfo<AllocCase>& info) { return info.param.name; });
