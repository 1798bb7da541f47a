/* SPDX-License-Identifier: MIT */
// Reading a QEM file's bytes: the text header, its keyword lines and the
// segments of the binary part. Nothing here touches the processor, the chips
// or the ring; the reader writes only into the records it is given, so it can
// be driven over in-memory files with local records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tune/tune.h"

// An append-only zero-terminated text in a fixed buffer. Text that does not fit
// is cut: the buffer always holds the first (capacity - 1) characters of
// everything appended, and stays terminated.
struct InfoTextBuffer {
    char* text;
    size_t capacity;  // including the terminator
    size_t length;
    // When set (capacity bits): bit i marks offset i as the start of an
    // information line, one the loader did not write itself.
    uint64_t* infoLineStarts = nullptr;
};

void tune_InfoClear(InfoTextBuffer& info);
void tune_InfoAppend(InfoTextBuffer& info, const char* text, size_t length);
void tune_InfoAppendLine(InfoTextBuffer& info, const char* line);  // line + "\n"

// strtol-like: white space, optional sign, for base 16 an optional 0x/0X, then
// digits of the base; no digits reads as 0. True with *value set only when the
// number lies in 1..65535.
bool tune_ReadHeaderNumber(const char* text, int base, int32_t* value);

// Applies one zero-terminated header line (without its line end) to the header
// values, the song counts and the information text, and when times is not
// null records a TIME line's value there as well.
void tune_ApplyHeaderLine(const char* line, TuneHeader& header, TuneInfo& counts,
                          InfoTextBuffer& info);
void tune_ApplyHeaderLine(const char* line, TuneHeader& header, TuneInfo& counts,
                          InfoTextBuffer& info, StatedTimes* times);

enum TuneReaderPhase : uint8_t {
    kReadFirstLine,  // collecting the "QEM" line
    kReadHeader,     // collecting header lines
    kReadBinary,     // segments
    kReadStopped,    // a $FF inside a header line ended the reading
    kReadNotQem,     // the first line was not "QEM"
};

struct TuneReader {
    TuneHeader* header;
    TuneInfo* counts;  // songCount and defaultSong
    InfoTextBuffer* info;
    StatedTimes* times;  // null: TIME lines are only written into the text
    uint8_t* memory;   // 65536 bytes
    TuneReaderPhase phase;
    // Bytes of the current line read so far. Only the first kLineBufferSize - 1
    // are kept; the rest of an over-long line is dropped and the kept part is
    // matched as the whole line.
    size_t lineLength;
    char line[kLineBufferSize];
    // Segment header bytes held (0..4); 4 while data bytes are being stored.
    uint32_t segmentBytes;
    uint8_t segment[4];
    uint16_t address;
    uint16_t endAddress;
    uint64_t fed;       // bytes fed before the current piece
    int64_t stoppedAt;  // offset in the file of the $FF that stopped the reading, or -1
};

// Starts a file. The records are written to as the bytes arrive; they are not
// reset here. No stated times are recorded unless reader.times is set after.
void tune_ReaderStart(TuneReader& reader, TuneHeader& header, TuneInfo& counts,
                      InfoTextBuffer& info, uint8_t* memory);
// Feeds the next bytes of the file; may be called any number of times.
void tune_ReaderFeed(TuneReader& reader, const uint8_t* data, size_t size);
// The end of the file: a header line without a line end is not applied, a
// segment cut short keeps what was stored. False when the first line was not
// "QEM" (including a file that ends inside it).
bool tune_ReaderFinish(TuneReader& reader);
