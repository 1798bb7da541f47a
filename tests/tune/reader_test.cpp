// SPDX-License-Identifier: MIT
// The byte-level reader over in-memory files with local records: the first
// line, header line ends, the start of the binary part and the segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tune/qem_bytes.h"
#include "tune/tune_reader.h"

namespace {

// Runs the tune reader over files built in memory and checks what it leaves in a header record, a
// counts record, an information text and a 64 KiB memory image. Constructing a LocalTune does the
// whole run: it clears the text, starts the reader on the local records, feeds the bytes in pieces
// and keeps the verdict of the finish call. The tests then only inspect the records, so each case
// needs its own LocalTune. Files are joined from header text, markers and segments, and expected
// results are written out, computed beside the input or taken from a run fed whole.
struct LocalTune {
    // -1 stands for "not set by the file": tests of ignored lines rely on finding it unchanged.
    TuneHeader header{-1, -1, -1, -1, -1, false};
    TuneInfo counts{-1, -1};
    std::vector<char> text = std::vector<char>(kInfoTextSize);
    // Points into text, so text must be declared before it. A copied LocalTune would still point
    // at the original's buffer.
    InfoTextBuffer info{text.data(), text.size(), 0};
    Bytes memory = Bytes(65536, 0);
    std::unique_ptr<TuneReader> reader = std::make_unique<TuneReader>();
    bool isQem = false;

    // Feeds the file in pieces of the given size.
    explicit LocalTune(const Bytes& file, size_t piece = SIZE_MAX) {
        tune_InfoClear(info);
        tune_ReaderStart(*reader, header, counts, info, memory.data());
        // With the default piece the first pass takes the whole file and moves at to SIZE_MAX,
        // which ends the loop. An empty file is never fed, only started and finished.
        for (size_t at = 0; at < file.size(); at += piece) {
            size_t n = std::min(piece, file.size() - at);
            tune_ReaderFeed(*reader, file.data() + at, n);
        }
        isQem = tune_ReaderFinish(*reader);
    }
    // Reads up to the first NUL, so the reader must keep the text terminated.
    std::string infoText() const { return info.text; }
};

const std::string kHead = "QEM\r\nTYPE B\r\n";

TEST(TuneReader, FirstLine) {
    struct Case {
        std::string file;
        bool isQem;
    };
    // The first line must be exactly QEM in capitals and closed by a line end. The NUL case passes
    // its length of 5, since a plain literal would stop at the NUL and drop the line end.
    const Case cases[] = {
        {"QEM\r\n", true},
        {"QEM\n", true},
        {"QEM\r", true},
        {"QEM\n\n\r\r\n", true},
        {"qem\r\n", false},
        {"Qem\r\n", false},
        {"QEM \r\n", false},
        {" QEM\r\n", false},
        {"QE\r\n", false},
        {"QEMX\r\n", false},
        {"QEMXY\r\n", false},
        {std::string("QEM\0\n", 5), false},
        {"\r\nQEM\r\n", false},
        {"QEM", false},
        {"", false},
        {"QEM\tTYPE B\n", false},
        {"\xFF\xFF\x00\x20\x00\x20\x01", false},
        {std::string(100000, 'Q'), false},
    };
    for (const Case& c : cases) {
        // Only 12 characters go into the trace, which keeps the 100,000-byte case readable.
        SCOPED_TRACE(testing::PrintToString(c.file.substr(0, 12)));
        EXPECT_EQ(LocalTune(bytesOf(c.file)).isQem, c.isQem);
    }
}

TEST(TuneReader, LineEndsOfEveryKindAndEmptyLinesAreSkipped) {
    for (const char* ends : {"\r\n", "\n", "\r", "\n\r", "\r\n\r\n\n\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(ends)));
        std::string e = ends;
        // Addresses are hexadecimal, so "INIT 10" gives 0x10. Of these lines only AUTHOR reaches
        // the text, closed by a single "\n" whatever line end the file used.
        LocalTune t(bytesOf("QEM" + e + "TYPE S" + e + e + "PLAYER 1234" + e + "AUTHOR me" + e + "INIT 10" + e));
        EXPECT_TRUE(t.isQem);
        EXPECT_EQ(t.header.playerType, kTypeS);
        EXPECT_EQ(t.header.playerAddress, 0x1234);
        EXPECT_EQ(t.header.initAddress, 0x10);
        EXPECT_EQ(t.infoText(), "AUTHOR me\n");
    }
}

TEST(TuneReader, LastLineWithoutLineEndIsNotApplied) {
    LocalTune t(bytesOf("QEM\nPLAYER 1000\nTYPE B"));
    EXPECT_TRUE(t.isQem);
    EXPECT_EQ(t.header.playerAddress, 0x1000);
    EXPECT_EQ(t.header.playerType, -1);
    LocalTune info(bytesOf("QEM\nTYPE B\nAUTHOR"));
    EXPECT_EQ(info.infoText(), "");
}

TEST(TuneReader, SegmentsAndMarkers) {
    // A segment at $2000-$2002, then a marker and a
    // one-byte segment at $3010.
    LocalTune t(bytesOf(kHead) + kMarker + segmentOf(0x2000, 0x2002, {1, 2, 3}) + kMarker +
                segmentOf(0x3010, 0x3010, {0xAA}));
    EXPECT_EQ(t.memory[0x1FFF], 0);
    EXPECT_EQ(t.memory[0x2000], 1);
    EXPECT_EQ(t.memory[0x2001], 2);
    EXPECT_EQ(t.memory[0x2002], 3);
    EXPECT_EQ(t.memory[0x2003], 0);
    EXPECT_EQ(t.memory[0x3010], 0xAA);
    EXPECT_EQ(t.memory[0x3011], 0);
    EXPECT_EQ(t.header.playerType, kTypeB);
}

TEST(TuneReader, MarkersAreOptionalAndRepeatable) {
    Bytes many = kMarker + kMarker + kMarker;
    // Without a marker between segments, and with several before one.
    LocalTune t(bytesOf(kHead) + many + segmentOf(0x4000, 0x4001, {7, 8}) + segmentOf(0x5000, 0x5000, {9}) +
                many + segmentOf(0x6000, 0x6000, {10}));
    EXPECT_EQ(t.memory[0x4000], 7);
    EXPECT_EQ(t.memory[0x4001], 8);
    EXPECT_EQ(t.memory[0x5000], 9);
    EXPECT_EQ(t.memory[0x6000], 10);
}

TEST(TuneReader, BinaryPartMayOpenWithASegmentWhoseStartLowByteIsFF) {
    // The $FF that ends the header is the segment's first header byte; only a
    // second $FF would make it a marker.
    LocalTune t(bytesOf(kHead) + Bytes{0xFF, 0x20, 0x00, 0x21, 0x11, 0x22});
    EXPECT_EQ(t.memory[0x20FF], 0x11);
    EXPECT_EQ(t.memory[0x2100], 0x22);
    // A marker is only ever the first two bytes of a header.
    LocalTune late(bytesOf(kHead) + kMarker + Bytes{0x00, 0xFF, 0xFF, 0xFF, 0x33});
    EXPECT_EQ(late.memory[0xFF00], 0x33);
}

TEST(TuneReader, AddressWrapsThroughTheTopOfMemory) {
    // The end lies below the start, so the segment covers $FFFE, $FFFF, $0000 and $0001: four
    // bytes.
    LocalTune t(bytesOf(kHead) + kMarker + segmentOf(0xFFFE, 0x0001, {1, 2, 3, 4}) +
                segmentOf(0x3000, 0x3000, {5}));
    EXPECT_EQ(t.memory[0xFFFE], 1);
    EXPECT_EQ(t.memory[0xFFFF], 2);
    EXPECT_EQ(t.memory[0x0000], 3);
    EXPECT_EQ(t.memory[0x0001], 4);
    EXPECT_EQ(t.memory[0x0002], 0);
    EXPECT_EQ(t.memory[0x3000], 5);  // the next segment follows after four bytes

    Bytes all(65536);
    // Index 0 gives 1, so the 0 expected at $2000 shows that the following one-byte segment was
    // stored over it.
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7 + 1);
    // An end one below the start means all 65536 bytes, a count that does not fit in 16 bits.
    LocalTune whole(bytesOf(kHead) + kMarker + segmentOf(0x2000, 0x1FFF, all) + segmentOf(0x2000, 0x2000, {0}));
    EXPECT_EQ(whole.memory[0x2000], 0);  // overwritten by the segment after the 65536 bytes
    EXPECT_EQ(whole.memory[0x2001], all[1]);
    EXPECT_EQ(whole.memory[0xFFFF], all[0xFFFF - 0x2000]);
    EXPECT_EQ(whole.memory[0x0000], all[0x10000 - 0x2000]);
    EXPECT_EQ(whole.memory[0x1FFF], all[0xFFFF]);
}

TEST(TuneReader, SegmentEndingAtTopOfMemoryThenAnother) {
    // Storing must stop at $FFFF. If it ran on, the next segment's first header byte, 0, would
    // land at $0000 instead of the 3.
    LocalTune t(bytesOf(kHead) + kMarker + segmentOf(0xFFFE, 0xFFFF, {1, 2}) + segmentOf(0x0000, 0x0000, {3}));
    EXPECT_EQ(t.memory[0xFFFE], 1);
    EXPECT_EQ(t.memory[0xFFFF], 2);
    EXPECT_EQ(t.memory[0x0000], 3);
}

TEST(TuneReader, LaterSegmentsOverwriteAndLineEndsAreData) {
    LocalTune t(bytesOf(kHead) + kMarker + segmentOf(0x2000, 0x2003, {13, 10, 13, 10}) +
                segmentOf(0x2002, 0x2002, {0xFF}));
    EXPECT_EQ(t.memory[0x2000], 13);
    EXPECT_EQ(t.memory[0x2001], 10);
    EXPECT_EQ(t.memory[0x2002], 0xFF);
    EXPECT_EQ(t.memory[0x2003], 10);
}

TEST(TuneReader, TruncatedBinaryPartKeepsWhatWasStored) {
    // The second segment announces 256 bytes but brings three, which are stored all the same.
    Bytes file = bytesOf(kHead) + kMarker + segmentOf(0x2000, 0x2001, {1, 2}) + segmentOf(0x3000, 0x30FF, {3, 4, 5});
    LocalTune cutInData(file);
    EXPECT_TRUE(cutInData.isQem);
    EXPECT_EQ(cutInData.memory[0x3002], 5);
    EXPECT_EQ(cutInData.memory[0x3003], 0);
    // Cuts the second segment's four-byte header to 3, 2, 1 and 0 bytes; the finished first
    // segment must survive each time.
    for (size_t cut = 1; cut <= 4; ++cut) {
        Bytes f = bytesOf(kHead) + kMarker + segmentOf(0x2000, 0x2001, {1, 2}) + Bytes{0x00, 0x30, 0x01, 0x30};
        f.resize(f.size() - cut);
        LocalTune t(f);
        SCOPED_TRACE(cut);
        EXPECT_TRUE(t.isQem);
        EXPECT_EQ(t.memory[0x2001], 2);
        EXPECT_EQ(t.header.playerType, kTypeB);
    }
}

TEST(TuneReader, FFInsideAHeaderLineEndsTheFile) {
    LocalTune t(bytesOf(kHead + "PLAYER 1000\nAUTH\xFF\xFF") + segmentOf(0x2000, 0x2000, {0xAA}));
    EXPECT_TRUE(t.isQem);
    EXPECT_EQ(t.header.playerType, kTypeB);
    EXPECT_EQ(t.header.playerAddress, 0x1000);
    EXPECT_EQ(t.memory[0x2000], 0);
    EXPECT_EQ(t.infoText(), "");
    // Nothing after the cut counts, not even header lines.
    LocalTune later(bytesOf("QEM\nPLAYER 1000\xFF\nTYPE B\n"));
    EXPECT_EQ(later.header.playerAddress, -1);
    EXPECT_EQ(later.header.playerType, -1);
}

TEST(TuneReader, FFOnTheFirstLineIsJustAByte) {
    EXPECT_FALSE(LocalTune(bytesOf("\xFF\nQEM\n")).isQem);
    EXPECT_FALSE(LocalTune(bytesOf("QEM\xFF\n")).isQem);
}

// The same files fed whole, byte by byte and in odd pieces give the same result.
TEST(TuneReader, PiecesOfAnySizeGiveTheSameResult) {
    Bytes big(3000);
    // Runs through every byte value, so $FF, NUL and line ends all occur as data.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i ^ 0x5A);
    // In the first file $FFF0-$0100 takes only 273 bytes of big. The rest is read as further
    // headers and data: the next four bytes, 4B 48 49 4E, open a segment $484B-$4E49. In the
    // third, $00FF-$1000 wants 3842 bytes and gets 3000, so it ends truncated.
    const Bytes files[] = {
        bytesOf("QEM\r\nSONGS 3\r\nTYPE C\r\nMUSIC 4000\r\nTIME 1:02\r\nhello\r\n") + kMarker +
            segmentOf(0xFFF0, 0x0100, big) + kMarker + segmentOf(0x2000, 0x2004, {1, 2, 3, 4, 5}),
        bytesOf("QEM\nSTEREO\nTYPE D\nAUTH\xFF\xFF") + segmentOf(0x2000, 0x2000, {1}),
        bytesOf("QEM\nTYPE S\n") + Bytes{0xFF, 0x00, 0x00, 0x10} + big,
        bytesOf("QEM\nTYPE B\nlast line"),
    };
    for (const Bytes& file : files) {
        LocalTune whole(file);
        // Size 1 splits every line end, marker and segment header between calls, so the reader has
        // to carry its state across them. 4093 exceeds each file's length and feeds it in one
        // call.
        for (size_t piece : {1, 2, 3, 5, 7, 64, 4093}) {
            SCOPED_TRACE(piece);
            LocalTune t(file, piece);
            EXPECT_EQ(t.isQem, whole.isQem);
            EXPECT_EQ(t.header.playerType, whole.header.playerType);
            EXPECT_EQ(t.header.musicAddress, whole.header.musicAddress);
            EXPECT_EQ(t.header.stereo, whole.header.stereo);
            EXPECT_EQ(t.counts.songCount, whole.counts.songCount);
            EXPECT_EQ(t.infoText(), whole.infoText());
            // Compared with == inside EXPECT_TRUE so that a mismatch does not print the memory
            // contents.
            EXPECT_TRUE(t.memory == whole.memory);
        }
    }
}

// Over-long lines are cut to the line buffer and the text to its capacity.
TEST(TuneReader, HugeHeaderLineIsCutAndReadingGoesOn) {
    std::string line(200000, 'a');
    // The running alphabet makes a shifted or repeated stretch of text visible, which equal
    // letters would hide.
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
    LocalTune t(bytesOf("QEM\n" + line + "\nTYPE B\nSONGS 2\n") + kMarker + segmentOf(0x2000, 0x2000, {0x42}));
    EXPECT_TRUE(t.isQem);
    EXPECT_EQ(t.header.playerType, kTypeB);
    EXPECT_EQ(t.counts.songCount, 2);  // applied though the text is full
    EXPECT_EQ(t.memory[0x2000], 0x42);
    ASSERT_EQ(t.info.length, kInfoTextSize - 1);
    EXPECT_EQ(t.text[kInfoTextSize - 1], '\0');
    // No "\n" is expected, so the kept part of the line alone must fill the text.
    EXPECT_EQ(t.infoText(), line.substr(0, kInfoTextSize - 1));
}

TEST(TuneReader, OverLongKeywordLineIsMatchedOnItsKeptPart) {
    // The value's digits lie beyond the kept part of the line: no digits.
    LocalTune cut(bytesOf("QEM\nPLAYER" + std::string(kLineBufferSize, ' ') + "1000\nTYPE B\n"));
    EXPECT_EQ(cut.header.playerAddress, -1);
    EXPECT_EQ(cut.header.playerType, kTypeB);
    // Digits inside the kept part, with 200,000 spaces after them.
    LocalTune kept(bytesOf("QEM\nPLAYER 1000" + std::string(200000, ' ') + "\nTYPE B\n"));
    EXPECT_EQ(kept.header.playerAddress, 0x1000);
    // The longest line that is kept whole.
    std::string longest = "MUSIC" + std::string(kLineBufferSize - 1 - 5 - 4, ' ') + "2000";
    LocalTune whole(bytesOf("QEM\n" + longest + "\n"));
    EXPECT_EQ(whole.header.musicAddress, 0x2000);
}

TEST(TuneReader, HundredThousandInformationLinesFillTheTextOnly) {
    std::string head = "QEM\n";
    std::string expected;
    // The lines come to over a million characters. Later header lines and the segment must still
    // be applied once the text is full, and the cut may fall inside a line.
    for (int i = 0; i < 100000; ++i) {
        std::string line = "line " + std::to_string(i);
        head += line + "\r\n";
        expected += line + "\n";
    }
    LocalTune t(bytesOf(head + "STEREO\nTYPE D\n") + kMarker + segmentOf(0x2000, 0x2000, {1}));
    EXPECT_TRUE(t.isQem);
    EXPECT_EQ(t.header.playerType, kTypeD);
    EXPECT_TRUE(t.header.stereo);
    EXPECT_EQ(t.memory[0x2000], 1);
    ASSERT_EQ(t.info.length, kInfoTextSize - 1);
    EXPECT_EQ(t.infoText(), expected.substr(0, kInfoTextSize - 1));
}

TEST(TuneReader, NulBytesEndALineText) {
    // An array with sizeof keeps the embedded NULs; the - 1 drops only the literal's own
    // terminator.
    static const char file[] = "QEM\nTYPE B\0zz\nPLAYER 1\0 2\nab\0cd\n\0x\n";
    LocalTune t(bytesOf(std::string(file, sizeof file - 1)));
    EXPECT_EQ(t.header.playerType, kTypeB);
    EXPECT_EQ(t.header.playerAddress, 1);
    // The line "\0x" is not empty in the file, so it is not skipped: its text is empty and adds a
    // bare "\n".
    EXPECT_EQ(t.infoText(), "ab\n\n");
}

}  // namespace
