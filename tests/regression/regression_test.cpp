// SPDX-License-Identifier: MIT
// Every committed input is replayed through the driver of the fuzz target that
// found it (tests/regression/inputs/<target>/) or that it seeds
// (fuzz/corpus/<target>/); the driver checks each result it gets and names
// the first insane one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_inputs.h"
#include "machine/machine.h"
#include "player/player.h"
#include "tune/tune.h"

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

// Inputs beyond the fuzzers' length limit: header lines and information text
// past their buffers, and line ends and segments across the 64 KB pieces in
// which tune_ParseFile reads a file. Each goes through the loader driver
// (memory and file parses must agree) and, as a whole file, through the engine
// driver.
struct LargeInput {
    const char* name;
    std::string bytes;
    // What the parse must give and the load leave: the song count, the stereo
    // flag, and one memory byte after the default song's start (address -1:
    // none).
    int32_t songCount = -1;
    bool stereo = false;
    int32_t probeAddress = -1;
    uint8_t probeValue = 0;
};

std::string headerOf(const std::string& lines) { return "QEM\r\nTYPE B\r\nINIT 2000\r\nPLAYER 2003\r\n" + lines; }

std::string manyLines(size_t count, size_t length) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += std::string(length, char('a' + i % 26)) + "\n";
    return text;
}

// RTS at $2000 and $2003, then the rest of a segment that fills all memory.
std::string wholeMemorySegment() {
    std::string data(65536, '\x60');
    return std::string("\xFF\xFF\x00\x20\xFF\x1F", 6) + data;
}

std::vector<LargeInput> largeInputs() {
    const size_t line = 65540;  // the loader's line buffer
    std::vector<LargeInput> all = {
        {"LineFillingTheBuffer", headerOf("AUTHOR " + std::string(line - 8, 'x') + "\r\nSONGS 4\r\n"), 4},
        {"LineOneBeyondTheBuffer", headerOf("AUTHOR " + std::string(line - 7, 'x') + "\r\nSONGS 4\r\n"), 4},
        {"LineFarBeyondTheBuffer", headerOf(std::string(3 * line, 'x') + "\r\nSONGS 3\r\n"), 3},
        {"KeywordLineBeyondTheBuffer", headerOf("PLAYER 2003" + std::string(line, ' ') + "\r\n")},
        {"InformationTextOverflows", headerOf(manyLines(300, 1000) + "STEREO\r\nSONGS 5\r\n"), 5, true},
        {"InformationTextExactlyFull", headerOf(manyLines(65535 / 256, 255) + std::string(65535 % 256 - 1, 'z') + "\n")},
        {"WholeMemorySegmentAcrossReadPieces", headerOf("") + wholeMemorySegment() + wholeMemorySegment(), -1, false,
         0xFFFF, 0x60},
        {"TruncatedSecondSegment", headerOf("") + wholeMemorySegment() + std::string("\x00\x30\xFF\x3F\x61", 5), -1,
         false, 0x3000, 0x61},
    };
    // Line ends that straddle the first 64 KB piece of the file.
    for (size_t shift = 0; shift < 3; ++shift) {
        std::string text = headerOf("");
        text += std::string(65536 - text.size() - 1 - shift, 'y');
        text += "\r\nSONGS 2\r\n";
        all.push_back({shift == 0 ? "LineEndAcrossReadPieces0" : shift == 1 ? "LineEndAcrossReadPieces1"
                                                                           : "LineEndAcrossReadPieces2",
                       text, 2});
    }
    return all;
}

void PrintTo(const LargeInput& c, std::ostream* os) { *os << c.name << " (" << c.bytes.size() << " bytes)"; }

class LargeInputs : public testing::TestWithParam<LargeInput> {};

TEST_P(LargeInputs, LoadAndPlaySanely) {
    const std::string& b = GetParam().bytes;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(b.data());
    const char* problem = fuzz_LoaderInput(data, b.size());
    EXPECT_EQ(problem, nullptr) << problem;
    // The same load as a player makes it: parse, place, start the default song.
    const auto tune = std::make_unique<Tune>();
    ASSERT_EQ(tune_Parse(*tune, data, b.size()), kTuneOk);
    const auto m = std::make_unique<Machine>();
    machine_PowerOn(*m);
    machine_PlaceTune(*m, *tune);
    player_StartSong(*m, tune->info.defaultSong);
    EXPECT_TRUE(m->tune.ready);
    EXPECT_EQ(tune->info.songCount, GetParam().songCount);
    EXPECT_EQ(tune->header.stereo, GetParam().stereo);
    if (GetParam().probeAddress >= 0) {
        EXPECT_EQ(m->memory[GetParam().probeAddress], GetParam().probeValue);
    }
    // Body kind 3: the whole file as it is, opened and rendered once.
    std::string engine("\xC0\x00\x00", 3);
    engine += b;
    problem = fuzz_EngineInput(reinterpret_cast<const uint8_t*>(engine.data()), engine.size());
    EXPECT_EQ(problem, nullptr) << problem;
}

INSTANTIATE_TEST_SUITE_P(Generated, LargeInputs, testing::ValuesIn(largeInputs()),
                         [](const testing::TestParamInfo<LargeInput>& info) { return std::string(info.param.name); });

}  // namespace
