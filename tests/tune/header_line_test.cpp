// SPDX-License-Identifier: MIT
// Keyword lines of the QEM header, one line per case, checked against every
// header value so that a line can change only what it names.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tune/tune_reader.h"

namespace {

// Feeds header lines to tune_ApplyHeaderLine and compares the whole result, not just the value a
// line is about. Each table row holds a line, the one field it may change and the text it appends;
// runTable applies the row to a fresh Records and checkOnly compares every value, so a line that
// writes into a second field fails. The single tests after the tables apply several lines to
// shared state, to check overwriting, repeated lines, wrapping times and the stated-time record.
// The last test works on the text buffer alone, without the line reader.
enum Field { kNone, kPlayer, kMusic, kInit, kType, kSongs, kDefsong, kFastplay, kStereo };

// With kNone no number may change and value is not looked at. It is not looked at for kStereo
// either, since checkOnly compares that flag with the field itself. An empty text means the line
// must append nothing.
struct LineCase {
    const char* line;
    Field field;
    int32_t value;
    const char* text;  // what the line appends to the information text
};

// info points into text's storage, so a copied Records would write into the original's buffer.
// Make a new one for each case instead of copying.
struct Records {
    TuneHeader header{};
    TuneInfo counts{};
    // Filled with 'x' so that a missing terminator shows as extra characters instead of being
    // hidden by zero bytes.
    std::vector<char> text = std::vector<char>(kInfoTextSize, 'x');
    // Must stay below text: members are initialised in order of declaration, and this one takes
    // its pointer and size from it.
    InfoTextBuffer info{text.data(), text.size(), 0};
    // Every number the lines can set starts at -1, stereo at false. Set by
    // name, so a record field the reader does not touch can come or go.
    Records() {
        // No row expects -1 as an accepted value, so it marks a field as untouched. With 0 as the
        // start value, a wrongly stored "PLAYER 0" would go unnoticed.
        header.playerAddress = header.musicAddress = header.initAddress = -1;
        header.playerType = header.fastplayLines = -1;
        counts.songCount = counts.defaultSong = -1;
        tune_InfoClear(info);
    }
    void apply(const char* line) { tune_ApplyHeaderLine(line, header, counts, info); }
};

// For "MUSIC 3000" this gives 0x3000 for kMusic and -1 for the other fields, so an address stored
// in the wrong place fails at both fields.
int32_t expected(Field field, const LineCase& c) { return field == c.field ? c.value : -1; }

void checkOnly(const Records& r, const LineCase& c) {
    EXPECT_EQ(r.header.playerAddress, expected(kPlayer, c));
    EXPECT_EQ(r.header.musicAddress, expected(kMusic, c));
    EXPECT_EQ(r.header.initAddress, expected(kInit, c));
    EXPECT_EQ(r.header.playerType, expected(kType, c));
    EXPECT_EQ(r.counts.songCount, expected(kSongs, c));
    EXPECT_EQ(r.counts.defaultSong, expected(kDefsong, c));
    EXPECT_EQ(r.header.fastplayLines, expected(kFastplay, c));
    EXPECT_EQ(r.header.stereo, c.field == kStereo);
    EXPECT_STREQ(r.info.text, c.text);
    // The length leaves out the terminator: "In Stereo!\n" counts 11. It is checked apart from the
    // text because later appends continue from it.
    EXPECT_EQ(r.info.length, std::string(c.text).size());
}

// Addresses are hexadecimal with an optional 0x, end at the first other character and must lie in
// 1 to 0xFFFF. So "2a00zz" gives 0x2A00, while "0x0x10" stops at the second x, reads as 0 and is
// rejected. The 24-digit row must be rejected as too large; keeping only its low bits would give
// 1.
const LineCase kAddressLines[] = {
    {"PLAYER 0", kNone, 0, ""},
    {"PLAYER $1000", kNone, 0, ""},
    {"PLAYER 0x1000", kPlayer, 0x1000, ""},
    {"PLAYER 0X1000", kPlayer, 0x1000, ""},
    {"PLAYER 1000", kPlayer, 0x1000, ""},
    {"PLAYER 10000", kNone, 0, ""},
    {"PLAYER FFFF", kPlayer, 0xFFFF, ""},
    {"PLAYER fFfF", kPlayer, 0xFFFF, ""},
    {"PLAYER 1", kPlayer, 1, ""},
    {"PLAYER -10", kNone, 0, ""},
    {"PLAYER -0", kNone, 0, ""},
    {"PLAYER +10", kPlayer, 0x10, ""},
    {"PLAYER \t\v\f 2a00zz", kPlayer, 0x2A00, ""},
    {"PLAYER 0x", kNone, 0, ""},
    {"PLAYER 0xg", kNone, 0, ""},
    {"PLAYER", kNone, 0, ""},
    {"PLAYER ", kNone, 0, ""},
    {"PLAYER - 10", kNone, 0, ""},
    {"PLAYER 00000000000000000000001", kPlayer, 1, ""},
    {"PLAYER 100000000000000000000001", kNone, 0, ""},
    {"PLAYER 0x0x10", kNone, 0, ""},
    {"MUSIC 3000", kMusic, 0x3000, ""},
    {"MUSIC 0", kNone, 0, ""},
    {"INIT 2000", kInit, 0x2000, ""},
    {"INIT 0x10000", kNone, 0, ""},
};

// Only the first character after the white space decides, so "Bxyz" is type B. Both cases of a
// letter give the code of the small one, 98 for b.
const LineCase kTypeLines[] = {
    {"TYPE B", kType, 98, ""},
    {"TYPE b", kType, 98, ""},
    {"TYPE C", kType, 99, ""},
    {"TYPE c", kType, 99, ""},
    {"TYPE D", kType, 100, ""},
    {"TYPE d", kType, 100, ""},
    {"TYPE S", kType, 115, ""},
    {"TYPE s", kType, 115, ""},
    {"TYPE \t\v\f  C", kType, 99, ""},
    {"TYPE Bxyz", kType, 98, ""},
    {"TYPE", kNone, 0, ""},
    {"TYPE ", kNone, 0, ""},
    {"TYPE X", kNone, 0, ""},
    {"TYPE 1", kNone, 0, ""},
    {"TYPE -B", kNone, 0, ""},
};

// Several digits and hex letters in each keyword, so that reading any of them
// in base 16 (or 8) gives a different value or a rejection.
const LineCase kDecimalLines[] = {
    {"SONGS 3", kSongs, 3, "Number of songs = 3\n"},
    {"SONGS 10", kSongs, 10, "Number of songs = 10\n"},
    {"SONGS 99", kSongs, 99, "Number of songs = 99\n"},
    {"SONGS   12abc", kSongs, 12, "Number of songs = 12\n"},
    {"SONGS 1f", kSongs, 1, "Number of songs = 1\n"},
    {"SONGS ff", kNone, 0, ""},
    {"SONGS 65535", kSongs, 65535, "Number of songs = 65535\n"},
    {"SONGS 0", kNone, 0, ""},
    {"SONGS 65536", kNone, 0, ""},
    {"SONGS -3", kNone, 0, ""},
    {"SONGS 0x10", kNone, 0, ""},
    {"SONGS", kNone, 0, ""},
    {"DEFSONG 2", kDefsong, 2, ""},
    {"DEFSONG 10", kDefsong, 10, ""},
    {"DEFSONG 12", kDefsong, 12, ""},
    {"DEFSONG 9a", kDefsong, 9, ""},
    {"DEFSONG 1f", kDefsong, 1, ""},
    {"DEFSONG ff", kNone, 0, ""},
    {"DEFSONG 0x10", kNone, 0, ""},
    {"DEFSONG 65535", kDefsong, 65535, ""},
    {"DEFSONG 65536", kNone, 0, ""},
    {"DEFSONG 0", kNone, 0, ""},
    {"FASTPLAY 156", kFastplay, 156, ""},
    {"FASTPLAY 10", kFastplay, 10, ""},
    {"FASTPLAY 010", kFastplay, 10, ""},
    {"FASTPLAY 1f", kFastplay, 1, ""},
    {"FASTPLAY ff", kNone, 0, ""},
    {"FASTPLAY 0x10", kNone, 0, ""},
    {"FASTPLAY 65535", kFastplay, 65535, ""},
    {"FASTPLAY 65536", kNone, 0, ""},
};

// A time is minutes * 60 + seconds: "3:25.5" gives 205, the fraction being dropped, and "-2:30"
// gives -120 + 30 = -90. A part of exactly -1 is rejected although -2 is taken. Keywords are
// case-sensitive and must be followed by a space or the end of the line; anything else, such as
// "PLAYER\t1000", becomes information text unchanged.
const LineCase kOtherLines[] = {
    {"STEREO", kStereo, 0, "In Stereo!\n"},
    {"STEREO whatever 1", kStereo, 0, "In Stereo!\n"},
    {"STEREOX", kNone, 0, "STEREOX\n"},
    {"TIME 02:30", kNone, 0, "Time in sec 150\n"},
    {"TIME 3:25.5", kNone, 0, "Time in sec 205\n"},
    {"TIME 3: 25", kNone, 0, "Time in sec 205\n"},
    {"TIME  +1:+1", kNone, 0, "Time in sec 61\n"},
    {"TIME 0:0", kNone, 0, "Time in sec 0\n"},
    {"TIME -2:30", kNone, 0, "Time in sec -90\n"},
    {"TIME 2", kNone, 0, ""},
    {"TIME 3 :25", kNone, 0, ""},
    {"TIME :30", kNone, 0, ""},
    {"TIME 3:", kNone, 0, ""},
    {"TIME -1:30", kNone, 0, ""},
    {"TIME 1:-1", kNone, 0, ""},
    {"TIME", kNone, 0, ""},
    {"AUTHORS x", kNone, 0, "AUTHORS x\n"},
    {"PLAYER=1000", kNone, 0, "PLAYER=1000\n"},
    {"PLAYER\t1000", kNone, 0, "PLAYER\t1000\n"},
    {"PLAYER:1000", kNone, 0, "PLAYER:1000\n"},
    {"PLAYERS 10", kNone, 0, "PLAYERS 10\n"},
    {"player 1000", kNone, 0, "player 1000\n"},
    {"Type B", kNone, 0, "Type B\n"},
    {" TYPE B", kNone, 0, " TYPE B\n"},
    {"QEM", kNone, 0, "QEM\n"},
};

// A new Records for each row keeps a rejected line from passing on a value left by the row before.
void runTable(const LineCase* begin, const LineCase* end) {
    for (const LineCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->line);
        Records r;
        r.apply(c->line);
        checkOnly(r, *c);
    }
}

TEST(HeaderLine, HexadecimalAddresses) { runTable(std::begin(kAddressLines), std::end(kAddressLines)); }
TEST(HeaderLine, PlayerTypes) { runTable(std::begin(kTypeLines), std::end(kTypeLines)); }
TEST(HeaderLine, DecimalNumbers) { runTable(std::begin(kDecimalLines), std::end(kDecimalLines)); }
TEST(HeaderLine, StereoTimeAndInformationLines) { runTable(std::begin(kOtherLines), std::end(kOtherLines)); }

TEST(HeaderLine, LaterAcceptedValueOverwritesRejectedOneDoesNot) {
    Records r;
    r.apply("PLAYER 1000");
    r.apply("PLAYER 2000");
    EXPECT_EQ(r.header.playerAddress, 0x2000);
    r.apply("PLAYER 0");
    // Read in base 16 this is 0x12345, above 0xFFFF. Read in base 10 it would fit and overwrite
    // the address, so the check below also catches a wrong base.
    r.apply("PLAYER 12345");
    EXPECT_EQ(r.header.playerAddress, 0x2000);
    r.apply("TYPE C");
    r.apply("TYPE Q");
    EXPECT_EQ(r.header.playerType, kTypeC);
    r.apply("SONGS 4");
    r.apply("SONGS 0");
    r.apply("SONGS 7");
    EXPECT_EQ(r.counts.songCount, 7);
    // The number keeps only the last accepted value, but the text keeps a line for each accepted
    // one. The rejected 0 leaves no line.
    EXPECT_STREQ(r.info.text, "Number of songs = 4\nNumber of songs = 7\n");
}

TEST(HeaderLine, RepeatedStereoAppendsEachTime) {
    Records r;
    r.apply("STEREO");
    r.apply("STEREO");
    EXPECT_TRUE(r.header.stereo);
    EXPECT_STREQ(r.info.text, "In Stereo!\nIn Stereo!\n");
}

// Sums beyond 32 bits wrap instead of overflowing (the sanitizer build checks
// that no signed overflow happens on the way).
TEST(HeaderLine, TimeBeyondThirtyTwoBitsWraps) {
    Records r;
    // 35791394 * 60 + 59 = 2147483699, which is 52 more than a signed 32-bit number holds; less
    // 2^32 it is -2147483597.
    r.apply("TIME 35791394:59");
    EXPECT_STREQ(r.info.text, "Time in sec -2147483597\n");
    Records huge;
    huge.apply("TIME 99999999999999999999:-99999999999999999999");
    // Both numbers here are too long for any integer type, so no particular value is expected,
    // only a complete line: rfind from position 0 tests that the text starts with the prefix.
    EXPECT_EQ(std::string(huge.info.text).rfind("Time in sec ", 0), 0u);
    EXPECT_EQ(huge.info.text[huge.info.length - 1], '\n');
}

// The stated-time record holds exactly the values the information text
// shows, one per TIME line that shows one, in order; other lines leave it
// alone, and it stops at the largest song count.
TEST(HeaderLine, StatedTimesAreTheValuesTheTextShows) {
    auto times = std::make_unique<StatedTimes>();
    times->count = 0;
    std::vector<int32_t> shown;
    for (const LineCase& c : kOtherLines) {
        Records r;
        // The text is new for each row while times is shared, so the text shows this row's value
        // alone and the record collects them all.
        tune_ApplyHeaderLine(c.line, r.header, r.counts, r.info, times.get());
        int value = 0;
        // sscanf returns 1 only if the text starts with a time line; other text gives 0 and empty
        // text gives EOF.
        if (std::sscanf(r.info.text, "Time in sec %d\n", &value) == 1) shown.push_back(value);
    }
    ASSERT_EQ(shown.size(), 6u) << "the table's TIME lines that append";
    ASSERT_EQ(times->count, shown.size());
    EXPECT_EQ(std::vector<int32_t>(times->seconds, times->seconds + times->count), shown);

    Records r;
    tune_ApplyHeaderLine("TIME 35791394:59", r.header, r.counts, r.info, times.get());
    EXPECT_EQ(times->seconds[times->count - 1], -2147483597) << "wrapped as the text shows it";
    // Jumps to one below the limit instead of applying that many lines. The first of the next
    // three fills the last place and the other two must be dropped.
    times->count = kMaxStatedTimes - 1;
    for (int i = 0; i < 3; ++i) tune_ApplyHeaderLine("TIME 1:00", r.header, r.counts, r.info, times.get());
    EXPECT_EQ(times->count, kMaxStatedTimes);
    tune_ApplyHeaderLine("TIME 2:00", r.header, r.counts, r.info, nullptr);
    EXPECT_EQ(times->count, kMaxStatedTimes);
}

TEST(InfoText, CutsAtCapacityAndStaysTerminated) {
    char buffer[8];
    InfoTextBuffer info{buffer, sizeof buffer, 0};
    tune_InfoClear(info);
    tune_InfoAppendLine(info, "abc");
    EXPECT_STREQ(buffer, "abc\n");
    // Eight bytes hold seven characters and the terminator. "abc\n" takes four, so three of
    // "defgh" fit and its newline is lost; the length stays at 7 and the next append adds nothing.
    tune_InfoAppendLine(info, "defgh");
    EXPECT_STREQ(buffer, "abc\ndef");
    EXPECT_EQ(info.length, 7u);
    tune_InfoAppend(info, "zz", 2);
    EXPECT_STREQ(buffer, "abc\ndef");
    tune_InfoClear(info);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(info.length, 0u);
}

}  // namespace
