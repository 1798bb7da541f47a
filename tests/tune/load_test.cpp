// SPDX-License-Identifier: MIT
// A tune's way into a machine, step by step: parsing a file into a tune value
// (no machine involved), placing the parsed tune into a machine (what the
// reset clears and what runs on across it), and starting its default song.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "machine/machine.h"
#include "player/player.h"
#include "tune/qem_bytes.h"
#include "tune/tune.h"

namespace {

// Builds small QEM files in memory and takes them through tune_Parse, machine_PlaceTune and
// player_StartSong, which need that order. Before a step is checked, its target is filled with
// leftovers, by fillTune for a tune and dirtyMachine for a machine, so a value that is not reset
// shows up. Fields, expectBlank and expectResetChip then describe the state wanted afterwards. The
// start tests run a tiny 6502 routine that stores the song number it was given, and read that byte
// back from the machine's memory.
std::unique_ptr<Tune> newTune() { return std::make_unique<Tune>(); }

TuneStatus parse(Tune& t, const Bytes& file) { return tune_Parse(t, file.data(), file.size()); }

// Does not pass on the status, and returns the tune after a failed parse too, because the placing
// tests need such tunes. Callers that need a good one check status themselves.
std::unique_ptr<Tune> parsed(const Bytes& file) {
    auto t = newTune();
    parse(*t, file);
    return t;
}

// Power-on has to come before the first tune: placing leaves the filter levels, the RANDOM state,
// VCOUNT and the held levels as they are, so it would not give them their start values.
std::unique_ptr<Machine> newMachine() {
    auto m = std::make_unique<Machine>();
    machine_PowerOn(*m);
    return m;
}

// A tune that sets every header value, with a full image and information
// text: whatever a later parse into the same value leaves of it is a leftover.
void fillTune(Tune& t) {
    // A failed ASSERT leaves only this helper, not the test that called it. Each number set here
    // differs from the -1 that Fields expects for a value not given.
    ASSERT_EQ(parse(t, bytesOf("QEM\nTYPE B\nSTEREO\nSONGS 5\nDEFSONG 2\nPLAYER 1\nMUSIC 2\nINIT 3\nFASTPLAY 4\nxx\n")),
              kTuneOk);
    // The low bit makes each byte nonzero, so any address the next parse fails to clear raises the
    // count in expectBlank.
    for (size_t i = 0; i < kTuneImageSize; ++i) t.image[i] = static_cast<uint8_t>(i | 1);
}

// Every value a parse sets. The defaults are those of a QEM file with no
// header lines; a case names only what differs.
struct Fields {
    // The cases use designated initialisers, which must name the members in this order. No type is
    // the default status because a file with nothing but its QEM line fails for that reason.
    TuneStatus status = kTuneNoType;
    PlayerType type = -1;
    int32_t player = -1, music = -1, init = -1, fastplay = -1;
    bool stereo = false;
    int32_t songs = -1, defsong = -1;
    std::string text = "";
};

// Covers the status, header, counts and text but not the memory image, which callers check
// separately.
void expectFields(const Tune& t, const Fields& want) {
    EXPECT_EQ(t.status, want.status) << tune_StatusText(t.status);
    EXPECT_EQ(t.header.playerType, want.type);
    EXPECT_EQ(t.header.playerAddress, want.player);
    EXPECT_EQ(t.header.musicAddress, want.music);
    EXPECT_EQ(t.header.initAddress, want.init);
    EXPECT_EQ(t.header.fastplayLines, want.fastplay);
    EXPECT_EQ(t.header.stereo, want.stereo);
    EXPECT_EQ(t.info.songCount, want.songs);
    EXPECT_EQ(t.info.defaultSong, want.defsong);
    EXPECT_EQ(std::string(t.infoText), want.text);
    EXPECT_EQ(t.infoLength, want.text.size());
}

// Blank memory: $00 everywhere but $FF at $0000 and $FEFF.
void expectBlank(const uint8_t* memory) {
    size_t nonZero = 0;
    for (size_t i = 0; i < kTuneImageSize; ++i) nonZero += memory[i] != 0;
    // Two nonzero bytes in all, together with the two addresses checked below, prove that every
    // other byte is zero.
    EXPECT_EQ(nonZero, 2u);
    EXPECT_EQ(memory[0x0000], 0xFF);
    EXPECT_EQ(memory[0xFEFF], 0xFF);
}

// The process id keeps test runs at the same time from sharing a file. The stream is a temporary,
// so the file is written out and closed before the path is returned. The caller removes the file.
std::filesystem::path writeTemp(const std::string& name, const Bytes& bytes) {
    auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".qem");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

constexpr const char* kMissingFile = "/nonexistent/velmo/missing.qem";

TEST(TuneParse, FailuresNameTheReasonAndLeaveNothingOfTheEarlierTune) {
    struct Case {
        std::string file;
        Fields want;
        const char* phrase;
    };
    // The QEM line is matched exactly: small letters or a space after it are refused. A TYPE line
    // cut off by the end of the file does not count, and neither the text before an $FF byte in a
    // line nor the TYPE after it is taken. The PLAYER row shows that values read before a failure
    // stay.
    const Case cases[] = {
        {"", {.status = kTuneNotQem}, "first line must be QEM"},
        {"qem\r\nTYPE B\r\n", {.status = kTuneNotQem}, "first line must be QEM"},
        {"QEM \r\nTYPE B\r\n", {.status = kTuneNotQem}, "first line must be QEM"},
        {"QEM\r\n", {}, "no usable TYPE line"},
        {"QEM\r\nPLAYER 1000\r\n", {.player = 0x1000}, "no usable TYPE line"},
        {"QEM\r\nTYPE\r\n", {}, "no usable TYPE line"},
        {"QEM\r\nTYPE X\r\n", {}, "no usable TYPE line"},
        {"QEM\r\nTYPE B", {}, "no usable TYPE line"},
        {"QEM\r\nAUTH\xFFTYPE B\r\n", {}, "no usable TYPE line"},
    };
    // One tune serves all rows, filled again before each, so each parse has to clear a full tune.
    auto t = newTune();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        fillTune(*t);
        EXPECT_EQ(parse(*t, bytesOf(c.file)), c.want.status);
        EXPECT_STREQ(tune_StatusText(t->status), c.phrase);
        expectFields(*t, c.want);
        expectBlank(t->image);
    }
}

// Each line on top of a bare TYPE B tune reaches its own field of the tune and
// no other.
TEST(TuneParse, EachHeaderLineSetsItsOwnField) {
    const Fields typeB{.status = kTuneOk, .type = kTypeB};
    // f is a copy, so a row starts from the plain type B values and differs only by its own
    // change.
    auto with = [&](auto change) {
        Fields f = typeB;
        change(f);
        return f;
    };
    struct Case {
        const char* line;
        Fields want;
    };
    const Case cases[] = {
        {"", typeB},
        {"PLAYER 2003", with([](Fields& f) { f.player = 0x2003; })},
        {"MUSIC 3000", with([](Fields& f) { f.music = 0x3000; })},
        {"INIT 2000", with([](Fields& f) { f.init = 0x2000; })},
        {"FASTPLAY 156", with([](Fields& f) { f.fastplay = 156; })},
        {"STEREO", with([](Fields& f) {
             f.stereo = true;
             f.text = "In Stereo!\n";
         })},
        {"SONGS 3", with([](Fields& f) {
             f.songs = 3;
             f.text = "Number of songs = 3\n";
         })},
        {"DEFSONG 2", with([](Fields& f) { f.defsong = 2; })},
        {"TIME 1:01", with([](Fields& f) { f.text = "Time in sec 61\n"; })},
        {"by x", with([](Fields& f) { f.text = "by x\n"; })},
    };
    auto t = newTune();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fillTune(*t);
        // The empty row adds a blank line, which must leave no trace, not even a newline in the
        // text.
        EXPECT_EQ(parse(*t, bytesOf(std::string("QEM\r\nTYPE B\r\n") + c.line + "\r\n")), kTuneOk);
        expectFields(*t, c.want);
        expectBlank(t->image);
    }
}

TEST(TuneParse, FailedParseKeepsWhatItRead) {
    auto t = newTune();
    fillTune(*t);
    // The missing TYPE does not stop the parse at the header: the segment after the marker is
    // still read and its byte lands at $2000.
    EXPECT_EQ(parse(*t, bytesOf("QEM\nPLAYER 1000\nSTEREO\n") + kMarker + segmentOf(0x2000, 0x2000, {0x99})),
              kTuneNoType);
    expectFields(*t, {.player = 0x1000, .stereo = true, .text = "In Stereo!\n"});
    EXPECT_EQ(t->image[0x2000], 0x99);
}

TEST(TuneParse, SegmentsLandOverTheBlankMemory) {
    auto t = newTune();
    fillTune(*t);
    EXPECT_EQ(parse(*t, bytesOf("QEM\nSONGS 3\nSTEREO\nTYPE s\nINIT 2000\nPLAYER 2003\nTIME 1:01\nby x\n") +
                            kMarker + segmentOf(0x0000, 0x0001, {1, 2}) + segmentOf(0xFEFF, 0xFEFF, {3})),
              kTuneOk);
    // The text follows the order of the lines in the file, and INIT, PLAYER and TYPE add nothing
    // to it. The small s in the file gives the same type as a capital.
    expectFields(*t, {.status = kTuneOk,
                      .type = kTypeS,
                      .player = 0x2003,
                      .init = 0x2000,
                      .stereo = true,
                      .songs = 3,
                      .text = "Number of songs = 3\nIn Stereo!\nTime in sec 61\nby x\n"});
    // The tune's own segments replace the blank memory's $FF bytes.
    EXPECT_EQ(t->image[0x0000], 1);
    EXPECT_EQ(t->image[0x0001], 2);
    EXPECT_EQ(t->image[0xFEFF], 3);
    size_t nonZero = 0;
    for (size_t i = 0; i < kTuneImageSize; ++i) nonZero += t->image[i] != 0;
    // Just the three segment bytes: nothing of fillTune's image is left, and no blank-memory $FF
    // remains beside them.
    EXPECT_EQ(nonZero, 3u);
}

TEST(TuneParse, NullDataReadsAsAnEmptyFile) {
    auto t = newTune();
    fillTune(*t);
    // The size of 100 must be ignored when there is no data; using it would read through the null
    // pointer.
    EXPECT_EQ(tune_Parse(*t, nullptr, 100), kTuneNotQem);
    expectFields(*t, {.status = kTuneNotQem});
    expectBlank(t->image);
}

TEST(TuneParse, FileGivesTheSameResultAsItsBytes) {
    // Longer than one read of the file, so the bytes arrive in two pieces.
    Bytes big(65536);
    // Neighbouring bytes differ, so a piece that lands one address too early or too late changes
    // the image.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13);
    // The end address lies below the start, so the segment wraps: 61440 bytes fill $1000 to $FFFF
    // and the other 4096 go to $0000 to $0FFF, covering each address once. The second segment then
    // overwrites two of them.
    const Bytes file = bytesOf("QEM\nTYPE C\nMUSIC 3000\nnote\n") + kMarker + segmentOf(0x1000, 0x0FFF, big) +
                       segmentOf(0x4000, 0x4001, {5, 6});
    const auto path = writeTemp("velmo-parse", file);
    auto fromFile = newTune();
    EXPECT_EQ(tune_ParseFile(*fromFile, path.c_str()), kTuneOk);
    // Removed before the comparisons, since the parse has already read all it needs.
    std::filesystem::remove(path);
    const auto fromBytes = parsed(file);
    expectFields(*fromFile, {.status = kTuneOk, .type = kTypeC, .music = 0x3000, .text = "note\n"});
    expectFields(*fromBytes, {.status = kTuneOk, .type = kTypeC, .music = 0x3000, .text = "note\n"});
    EXPECT_TRUE(Bytes(fromFile->image, fromFile->image + kTuneImageSize) ==
                Bytes(fromBytes->image, fromBytes->image + kTuneImageSize));
    EXPECT_EQ(fromFile->image[0x4001], 6);
    EXPECT_EQ(fromFile->image[0x1000], big[0]);
}

TEST(TuneParse, PathThatGivesNoFileLeavesABlankTune) {
    struct Case {
        const char* path;
        TuneStatus status;
        const char* phrase;
    };
    // Neither path yields any bytes, yet the tune must still be blanked, or the values from
    // fillTune would pass for those of the new file.
    const Case cases[] = {
        {nullptr, kTuneNoFileName, "no file name"},
        {kMissingFile, kTuneCannotOpen, "cannot open file"},
    };
    auto t = newTune();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrase);
        fillTune(*t);
        EXPECT_EQ(tune_ParseFile(*t, c.path), c.status);
        EXPECT_STREQ(tune_StatusText(t->status), c.phrase);
        expectFields(*t, {.status = c.status});
        expectBlank(t->image);
    }
}

// Leaves traces of an earlier tune everywhere placing has to reset.
void dirtyMachine(Machine& m) {
    const auto earlier =
        parsed(bytesOf("QEM\nTYPE B\nSTEREO\nSONGS 5\nDEFSONG 2\nPLAYER 1\nMUSIC 2\nINIT 3\nFASTPLAY 4\nxx\n"));
    ASSERT_EQ(earlier->status, kTuneOk);
    // Placed before the lines below change the machine, because placing would reset most of what
    // they set. It also leaves a stereo ring, so a mono tune placed later has a step to change
    // back.
    machine_PlaceTune(m, *earlier);
    ASSERT_TRUE(m.tune.ready);
    for (size_t i = 0; i < 65536; ++i) m.memory[i] = static_cast<uint8_t>(i | 1);
    m.cpu.PC = 0x1234;
    m.cpu.S = 0x12;
    m.cpu.A = m.cpu.X = m.cpu.Y = 0x55;
    m.ring.readIndex = 123;
    m.ring.writeIndex = 77;
    m.tune.scanlineCount = 999;
    for (PokeyChip& chip : m.chips) {
        // Nine registers, four pairs of AUDF and AUDC and then AUDCTL, get the nonzero values $A1
        // to $A9. Each chip is written at the $D200 addresses, whichever one it is.
        for (uint16_t r = 0; r < 9; ++r) pokey_Write(chip, 0xD200 + r, 0xA1 + r);
        // This is IRQEN. It is set before the interrupt is raised, since POKEY reports only
        // enabled interrupts.
        pokey_Write(chip, 0xD20E, 0xFF);
        pokey_RaiseIrq(chip, 0x01);
        chip.cycle = 5000;
    }
}

// The output filter and the timer flag are left out on purpose: they run on across a reset, which
// the carried-state test checks.
void expectResetChip(const PokeyChip& chip) {
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(chip.audf[c], 0u) << "channel " << c;
        EXPECT_EQ(chip.audc[c], 0) << "channel " << c;
    }
    EXPECT_EQ(chip.audctl, 0);
    EXPECT_EQ(chip.irqen, 0);
    EXPECT_EQ(chip.irqst, 0);
    EXPECT_EQ(chip.irqPending, 0);
    EXPECT_EQ(chip.cycle, 0u);
}

TEST(TunePlace, ResetsProcessorChipsAndRingAndTakesTheTune) {
    // Kept outside the table because parsed() takes bytes, not a path. The row with a null tune
    // stands for this one.
    const auto missing = newTune();
    tune_ParseFile(*missing, kMissingFile);
    struct Case {
        const char* name;
        std::unique_ptr<Tune> tune;
        uint32_t step;
    };
    Case cases[] = {
        {"not QEM", parsed(bytesOf("")), 1},
        {"no type", parsed(bytesOf("QEM\r\nPLAYER 1000\r\n")), 1},
        {"cannot open", nullptr, 1},
        {"mono", parsed(bytesOf("QEM\r\nTYPE B\r\n")), 1},
        {"stereo", parsed(bytesOf("QEM\r\nTYPE B\r\nSTEREO\r\nSONGS 3\r\n") + kMarker +
                          segmentOf(0x2000, 0x2000, {0x42})), 2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tune& t = c.tune ? *c.tune : *missing;
        // A fresh machine for each row, so one row's placement cannot do the resetting for the
        // next.
        auto m = newMachine();
        dirtyMachine(*m);
        machine_PlaceTune(*m, t);
        EXPECT_TRUE(Bytes(m->memory, m->memory + 65536) == Bytes(t.image, t.image + kTuneImageSize));
        EXPECT_EQ(m->cpu.PC, 0xFFFF);
        EXPECT_EQ(m->cpu.S, 0xFF);
        EXPECT_EQ(m->cpu.A, 0);
        EXPECT_EQ(m->ring.readIndex, 0u);
        EXPECT_EQ(m->ring.writeIndex, 0u);
        EXPECT_EQ(m->ring.step, c.step);
        EXPECT_EQ(m->tune.scanlineCount, 0);
        for (const PokeyChip& chip : m->chips) expectResetChip(chip);
        EXPECT_EQ(m->tune.header.playerType, t.header.playerType);
        EXPECT_EQ(m->tune.header.playerAddress, t.header.playerAddress);
        EXPECT_EQ(m->tune.header.stereo, t.header.stereo);
        EXPECT_EQ(m->tune.info.songCount, t.info.songCount);
        // Only readiness depends on the parse having succeeded. Memory, header and counts are
        // taken from a failed tune as well, which is why the checks above make no exception for
        // the failed rows.
        EXPECT_EQ(m->tune.ready, t.status == kTuneOk);
        EXPECT_EQ(m->tune.problem, t.status);
    }
}

// What a real machine keeps across a reset: the chips' output filters and
// timer flags, the RANDOM generator, VCOUNT and the levels the output holds.
TEST(TunePlace, CarriedStateRunsOnFromItsPowerOnValues) {
    auto m = newMachine();
    for (const PokeyChip& chip : m->chips) {
        EXPECT_EQ(chip.filterLevel, 0.0);
        EXPECT_EQ(chip.timerFlag, 0);
    }
    EXPECT_EQ(m->randomState, kRandomSeed);
    EXPECT_EQ(m->vcount, 0);
    EXPECT_EQ(m->held[0], 0);
    EXPECT_EQ(m->held[1], 0);
    // The chips' tables are there before any tune is placed.
    EXPECT_EQ(kPolyTables.poly17[0], 15);

    // This places a tune itself, so the values to be carried are set after it. The two chips get
    // different filter levels, so that mixing them up would show.
    dirtyMachine(*m);
    m->chips[0].filterLevel = 1234.5;
    m->chips[1].filterLevel = -678.25;
    m->chips[0].timerFlag = 1;
    m->chips[1].timerFlag = 1;
    for (int i = 0; i < 3; ++i) pokey_NextRandom(m->randomState);
    const uint32_t random = m->randomState;
    // If the generator were still at its seed, a placement that wrongly reseeded it would pass the
    // check further down.
    ASSERT_NE(random, kRandomSeed);
    m->vcount = 77;
    m->held[0] = 123;
    m->held[1] = -45;
    // The new tune is mono, yet the second chip must keep its filter level and flag too.
    machine_PlaceTune(*m, *parsed(bytesOf("QEM\r\nTYPE B\r\n")));
    EXPECT_EQ(m->chips[0].filterLevel, 1234.5);
    EXPECT_EQ(m->chips[1].filterLevel, -678.25);
    EXPECT_EQ(m->chips[0].timerFlag, 1);
    EXPECT_EQ(m->chips[1].timerFlag, 1);
    EXPECT_EQ(m->randomState, random);
    EXPECT_EQ(m->vcount, 77);
    EXPECT_EQ(m->held[0], 123);
    EXPECT_EQ(m->held[1], -45);
}

TEST(TunePlace, FailedParseIsPlacedAsFarAsItWasRead) {
    auto m = newMachine();
    dirtyMachine(*m);
    // The tune is a temporary and gone after this statement, so the checks below also need the
    // machine to hold its own copy of the header and the memory.
    machine_PlaceTune(*m, *parsed(bytesOf("QEM\nPLAYER 1000\nSTEREO\n") + kMarker + segmentOf(0x2000, 0x2000, {0x99})));
    EXPECT_FALSE(m->tune.ready);
    EXPECT_EQ(m->tune.problem, kTuneNoType);
    EXPECT_EQ(m->memory[0x2000], 0x99);
    EXPECT_EQ(m->tune.header.playerAddress, 0x1000);
    EXPECT_TRUE(m->tune.header.stereo);
    // A STEREO line makes the ring interleave two chips though nothing plays.
    EXPECT_EQ(m->ring.step, 2u);
}

// Without a file there is nothing to place: the machine only stops playing.
TEST(TunePlace, DroppingTheTuneChangesNothingButReadiness) {
    auto m = newMachine();
    dirtyMachine(*m);
    machine_DropTune(*m);
    EXPECT_FALSE(m->tune.ready);
    // The values checked here come from dirtyMachine: the low byte of $2001 with its lowest bit
    // set is $01, and the type and the five songs belong to the tune it placed.
    EXPECT_EQ(m->memory[0x2001], 0x01);
    EXPECT_EQ(m->cpu.PC, 0x1234);
    EXPECT_EQ(m->ring.readIndex, 123u);
    EXPECT_EQ(m->tune.header.playerType, kTypeB);
    EXPECT_EQ(m->tune.info.songCount, 5);
}

// INIT at $2000: STA $0600, RTS; the player entry at $2004 is a bare RTS.
Bytes songProbe(const std::string& extraLines) {
    // The image presets $0600 to $EE, a value no case expects, so a stored song 0 can be told from
    // an INIT that never ran. extraLines must end with a newline, because the marker follows
    // directly.
    return bytesOf("QEM\nTYPE B\nINIT 2000\nPLAYER 2004\n" + extraLines) + kMarker +
           segmentOf(0x2000, 0x2004, {0x8D, 0x00, 0x06, 0x60, 0x60}) + segmentOf(0x0600, 0x0600, {0xEE});
}

TEST(TuneStart, StartsTheDefaultSong) {
    struct Case {
        const char* lines;
        int song;
    };
    // song is the number INIT stores at $0600. A default above the count, 4 of 3, starts song 1;
    // without a SONGS line, DEFSONG 2 starts song 0.
    const Case cases[] = {
        {"", 0},
        {"SONGS 3\nDEFSONG 2\n", 2},
        {"SONGS 3\nDEFSONG 4\n", 1},
        {"DEFSONG 2\n", 0},
    };
    auto m = newMachine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const auto t = parsed(songProbe(c.lines));
        ASSERT_EQ(t->status, kTuneOk);
        EXPECT_EQ(tune_StartProblem(t->header), kTuneOk);
        machine_PlaceTune(*m, *t);
        // Placing copies the image but runs no code of the tune. As all rows share one machine,
        // this also shows that the song stored by the row before is gone.
        EXPECT_EQ(m->memory[0x0600], 0xEE);
        player_StartSong(*m, t->info.defaultSong);
        EXPECT_EQ(m->memory[0x0600], c.song);
        EXPECT_TRUE(m->tune.ready);
        EXPECT_EQ(m->tune.problem, kTuneOk);
    }
}

TEST(TuneStart, MissingInitLeavesTheTuneLoadedButNotReady) {
    const auto t = parsed(bytesOf("QEM\nTYPE B\nPLAYER 2004\n") + kMarker + segmentOf(0x2000, 0x2000, {0x60}));
    ASSERT_EQ(t->status, kTuneOk);  // the parse itself succeeds
    // This looks at the header alone, so the problem can be found without a machine and before
    // anything is placed.
    EXPECT_EQ(tune_StartProblem(t->header), kTuneBNeedsInit);
    auto m = newMachine();
    machine_PlaceTune(*m, *t);
    // Placing judges by the parse status only. The missing INIT is noticed when the song is
    // started, which then takes readiness back and records the problem.
    EXPECT_TRUE(m->tune.ready);
    player_StartSong(*m, t->info.defaultSong);
    EXPECT_FALSE(m->tune.ready);
    EXPECT_EQ(m->tune.problem, kTuneBNeedsInit);
    EXPECT_STREQ(tune_StatusText(m->tune.problem), "TYPE B needs INIT");
    EXPECT_EQ(m->memory[0x2000], 0x60);  // still placed
}

}  // namespace
