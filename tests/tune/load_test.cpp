// tune_Load and tune_LoadBytes over the global machine: the reset before every
// load, the results and reasons, and the start of the default song.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cpu/cpu.h"
#include "player/sample_ring.h"
#include "pokey/pokey.h"
#include "tune/qem_bytes.h"
#include "tune/tune.h"

namespace {

TuneInfo* load(const Bytes& file) { return tune_LoadBytes(file.data(), file.size()); }

// Leaves traces of an earlier tune everywhere a load has to reset.
void dirtyMachine() {
    ASSERT_NE(load(bytesOf("QEM\nTYPE B\nSTEREO\nSONGS 5\nDEFSONG 2\nPLAYER 1\nMUSIC 2\nINIT 3\nFASTPLAY 4\nxx\n")),
              nullptr);
    for (size_t i = 0; i < 65536; ++i) machineMemory[i] = static_cast<uint8_t>(i | 1);
    cpuState.PC = 0x1234;
    cpuState.S = 0x12;
    cpuState.A = cpuState.X = cpuState.Y = 0x55;
    sampleRing.readIndex = 123;
    sampleRing.writeIndex = 77;
    tuneInfo.scanlineCount = 999;
}

void expectResetHeader() {
    EXPECT_EQ(tuneHeader.playerAddress, -1);
    EXPECT_EQ(tuneHeader.musicAddress, -1);
    EXPECT_EQ(tuneHeader.initAddress, -1);
    EXPECT_EQ(tuneHeader.playerType, -1);
    EXPECT_EQ(tuneHeader.fastplayLines, -1);
    EXPECT_FALSE(tuneHeader.stereo);
    EXPECT_EQ(tuneInfo.songCount, -1);
    EXPECT_EQ(tuneInfo.defaultSong, -1);
    EXPECT_STREQ(infoText, "");
    EXPECT_EQ(sampleRing.step, 1u);
}

void expectResetMemory() {
    size_t nonZero = 0;
    for (size_t i = 0; i < 65536; ++i) nonZero += machineMemory[i] != 0;
    EXPECT_EQ(nonZero, 2u);
    EXPECT_EQ(machineMemory[0x0000], 0xFF);
    EXPECT_EQ(machineMemory[0xFEFF], 0xFF);
}

TEST(TuneLoad, FailuresResetTheMachineAndNameTheReason) {
    struct Case {
        std::string file;
        const char* problem;
    };
    const Case cases[] = {
        {"", "first line must be QEM"},
        {"qem\r\nTYPE B\r\n", "first line must be QEM"},
        {"QEM \r\nTYPE B\r\n", "first line must be QEM"},
        {"QEM\r\nPLAYER 1000\r\n", "no usable TYPE line"},
        {"QEM\r\nTYPE\r\n", "no usable TYPE line"},
        {"QEM\r\nTYPE X\r\n", "no usable TYPE line"},
        {"QEM\r\nTYPE B", "no usable TYPE line"},
        {"QEM\r\nAUTH\xFFTYPE B\r\n", "no usable TYPE line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        dirtyMachine();
        EXPECT_EQ(load(bytesOf(c.file)), nullptr);
        EXPECT_FALSE(tuneReady);
        EXPECT_STREQ(tuneProblem, c.problem);
        expectResetMemory();
        if (c.file.rfind("QEM\r\n", 0) != 0) expectResetHeader();
        EXPECT_EQ(sampleRing.readIndex, 0u);
        EXPECT_EQ(cpuState.PC, 0xFFFF);
        EXPECT_EQ(cpuState.S, 0xFF);
        EXPECT_EQ(cpuState.A, 0);
    }
}

TEST(TuneLoad, FailedLoadKeepsWhatItRead) {
    dirtyMachine();
    EXPECT_EQ(load(bytesOf("QEM\nPLAYER 1000\nSTEREO\n") + kMarker + segmentOf(0x2000, 0x2000, {0x99})), nullptr);
    EXPECT_STREQ(tuneProblem, "no usable TYPE line");
    EXPECT_EQ(machineMemory[0x2000], 0x99);
    EXPECT_EQ(tuneHeader.playerAddress, 0x1000);
    EXPECT_TRUE(tuneHeader.stereo);
    EXPECT_EQ(sampleRing.step, 2u);
    EXPECT_STREQ(infoText, "In Stereo!\n");
}

TEST(TuneLoad, SuccessFillsTheInfoAndReplacesTheEarlierTune) {
    dirtyMachine();
    TuneInfo* info = load(bytesOf("QEM\r\nTYPE B\r\n"));
    ASSERT_EQ(info, &tuneInfo);
    expectResetMemory();
    EXPECT_EQ(tuneHeader.playerType, kTypeB);
    EXPECT_EQ(info->songCount, -1);
    EXPECT_EQ(info->defaultSong, -1);
    EXPECT_EQ(info->infoText, infoText);
    EXPECT_EQ(info->scanlineCount, 0);
    EXPECT_STREQ(infoText, "");
    EXPECT_EQ(sampleRing.step, 1u);
    EXPECT_EQ(sampleRing.readIndex, 0u);

    TuneInfo* second = load(bytesOf("QEM\nSONGS 3\nSTEREO\nTYPE s\nINIT 2000\nPLAYER 2003\nTIME 1:01\nby x\n") +
                            kMarker + segmentOf(0x0000, 0x0001, {1, 2}) + segmentOf(0xFEFF, 0xFEFF, {3}));
    ASSERT_EQ(second, info);
    EXPECT_EQ(tuneProblem, nullptr);
    EXPECT_EQ(second->songCount, 3);
    EXPECT_STREQ(second->infoText, "Number of songs = 3\nIn Stereo!\nTime in sec 61\nby x\n");
    EXPECT_EQ(tuneHeader.playerType, kTypeS);
    EXPECT_EQ(tuneHeader.initAddress, 0x2000);
    EXPECT_EQ(tuneHeader.playerAddress, 0x2003);
    EXPECT_TRUE(tuneHeader.stereo);
    EXPECT_EQ(sampleRing.step, 2u);
    // The tune's own segments land after the reset's $FF bytes.
    EXPECT_EQ(machineMemory[0x0000], 1);
    EXPECT_EQ(machineMemory[0x0001], 2);
    EXPECT_EQ(machineMemory[0xFEFF], 3);
}

TEST(TuneLoad, NullDataReadsAsAnEmptyFile) {
    dirtyMachine();
    EXPECT_EQ(tune_LoadBytes(nullptr, 100), nullptr);
    EXPECT_STREQ(tuneProblem, "first line must be QEM");
    expectResetMemory();
}

std::filesystem::path writeTemp(const std::string& name, const Bytes& bytes) {
    auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".qem");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

TEST(TuneLoad, FileGivesTheSameResultAsItsBytes) {
    // Longer than one read of the file, so the bytes arrive in two pieces.
    Bytes big(65536);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13);
    Bytes file = bytesOf("QEM\nTYPE C\nMUSIC 3000\nnote\n") + kMarker + segmentOf(0x1000, 0x0FFF, big) +
                 segmentOf(0x4000, 0x4001, {5, 6});
    auto path = writeTemp("velmo-load", file);
    ASSERT_EQ(tune_Load(path.c_str()), &tuneInfo);
    Bytes fromFile(machineMemory, machineMemory + 65536);
    std::string textFromFile = infoText;
    ASSERT_EQ(load(file), &tuneInfo);
    EXPECT_TRUE(Bytes(machineMemory, machineMemory + 65536) == fromFile);
    EXPECT_EQ(textFromFile, infoText);
    EXPECT_EQ(machineMemory[0x4001], 6);
    std::filesystem::remove(path);
}

TEST(TuneLoad, NullPathChangesNothingButReadiness) {
    dirtyMachine();
    ASSERT_TRUE(tuneReady);
    EXPECT_EQ(tune_Load(nullptr), nullptr);
    EXPECT_FALSE(tuneReady);
    EXPECT_EQ(machineMemory[0x2001], 0x01);
    EXPECT_EQ(cpuState.PC, 0x1234);
    EXPECT_EQ(sampleRing.readIndex, 123u);
    EXPECT_EQ(tuneHeader.playerType, kTypeB);
    EXPECT_EQ(tuneInfo.songCount, 5);
}

TEST(TuneLoad, UnopenableFileStillResetsTheMachine) {
    dirtyMachine();
    EXPECT_EQ(tune_Load("/nonexistent/velmo/missing.qem"), nullptr);
    EXPECT_FALSE(tuneReady);
    EXPECT_STREQ(tuneProblem, "cannot open file");
    expectResetMemory();
    expectResetHeader();
    EXPECT_EQ(cpuState.PC, 0xFFFF);
    EXPECT_EQ(sampleRing.readIndex, 0u);
}

// These need the real sound chip and processor behind the placeholders.
TEST(TuneLoad, ChipResetEmptiesTheRingWriter) {
    dirtyMachine();
    EXPECT_EQ(load(bytesOf("QEM\n")), nullptr);
    EXPECT_EQ(sampleRing.writeIndex, 0u);
    EXPECT_NE(pokeyChips[0].tables, nullptr);
    EXPECT_NE(pokeyChips[1].tables, nullptr);
    EXPECT_EQ(pokeyChips[0].tables->poly17[0], 15);
    EXPECT_EQ(pokeyChips[1].tables->poly17[0], 15);
}

// INIT at $2000: STA $0600, RTS; the player entry at $2004 is a bare RTS.
Bytes songProbe(const std::string& extraLines) {
    return bytesOf("QEM\nTYPE B\nINIT 2000\nPLAYER 2004\n" + extraLines) + kMarker +
           segmentOf(0x2000, 0x2004, {0x8D, 0x00, 0x06, 0x60, 0x60}) + segmentOf(0x0600, 0x0600, {0xEE});
}

TEST(TuneLoad, StartsTheDefaultSong) {
    struct Case {
        const char* lines;
        int song;
    };
    const Case cases[] = {
        {"", 0},
        {"SONGS 3\nDEFSONG 2\n", 2},
        {"SONGS 3\nDEFSONG 4\n", 1},
        {"DEFSONG 2\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        ASSERT_EQ(load(songProbe(c.lines)), &tuneInfo);
        EXPECT_EQ(machineMemory[0x0600], c.song);
        EXPECT_TRUE(tuneReady);
    }
}

TEST(TuneLoad, MissingInitLeavesTheTuneLoadedButNotReady) {
    Bytes file = bytesOf("QEM\nTYPE B\nPLAYER 2004\n") + kMarker + segmentOf(0x2000, 0x2000, {0x60});
    EXPECT_EQ(load(file), &tuneInfo);
    EXPECT_FALSE(tuneReady);
    EXPECT_STREQ(tuneProblem, "TYPE B needs INIT");
}

}  // namespace
