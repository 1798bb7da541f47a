// Every committed input is replayed through the driver of the fuzz target that
// found it (tests/regression/inputs/<target>/) or that it seeds
// (fuzz/corpus/<target>/); the driver checks each result it gets and names
// the first insane one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_inputs.h"

namespace {

namespace fs = std::filesystem;

using Driver = const char* (*)(const uint8_t*, size_t);

struct Replay {
    std::string target;
    fs::path file;
};

const struct {
    const char* target;
    Driver driver;
} kDrivers[] = {
    {"loader", fuzz_LoaderInput},
    {"engine", fuzz_EngineInput},
    {"chip", fuzz_ChipInput},
};

void PrintTo(const Replay& r, std::ostream* os) { *os << r.file; }

std::vector<Replay> inputsUnder(const char* root) {
    std::vector<Replay> all;
    for (const auto& d : kDrivers) {
        const fs::path dir = fs::path(root) / d.target;
        if (!fs::is_directory(dir)) continue;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) all.push_back({d.target, f});
    }
    return all;
}

std::string caseName(const testing::TestParamInfo<Replay>& info) {
    std::string name = info.param.target + "_" + info.param.file.filename().string();
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

void replay(const Replay& r) {
    std::ifstream in(r.file, std::ios::binary);
    ASSERT_TRUE(in) << r.file;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& d : kDrivers) {
        if (r.target != d.target) continue;
        const char* problem = d.driver(bytes.data(), bytes.size());
        EXPECT_EQ(problem, nullptr) << r.file << ": " << problem;
        return;
    }
    FAIL() << "no driver for " << r.target;
}

class FoundByFuzzing : public testing::TestWithParam<Replay> {};
TEST_P(FoundByFuzzing, ReplaysSanely) { replay(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Inputs, FoundByFuzzing, testing::ValuesIn(inputsUnder(VELMO_REGRESSION_INPUTS)), caseName);

class SeedCorpus : public testing::TestWithParam<Replay> {};
TEST_P(SeedCorpus, ReplaysSanely) { replay(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Seeds, SeedCorpus, testing::ValuesIn(inputsUnder(VELMO_FUZZ_CORPUS)), caseName);

}  // namespace
