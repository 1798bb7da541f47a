// SPDX-License-Identifier: MIT
// The byte-level reading of a QEM file: the "QEM" line, header lines and the
// segments of the binary part. Bytes may arrive in pieces of any size.
#include <cstring>

#include "tune/tune_reader.h"

void tune_ReaderStart(TuneReader& reader, TuneHeader& header, TuneInfo& counts,
                      InfoTextBuffer& info, uint8_t* memory) {
    reader.header = &header;
    reader.counts = &counts;
    reader.info = &info;
    reader.times = nullptr;
    reader.memory = memory;
    reader.phase = kReadFirstLine;
    reader.lineLength = 0;
    reader.segmentBytes = 0;
    reader.address = 0;
    reader.endAddress = 0;
    reader.fed = 0;
    reader.stoppedAt = -1;
}

// The first line holds at most four bytes: a fifth one already means it is not
// "QEM", and so does any line end that does not follow exactly those three.
static const uint8_t* readFirstLine(TuneReader& r, const uint8_t* p, const uint8_t* end) {
    for (; p < end; ++p) {
        uint8_t b = *p;
        if (b == 13 || b == 10) {
            bool isQem = r.lineLength == 3 && memcmp(r.line, "QEM", 3) == 0;
            r.phase = isQem ? kReadHeader : kReadNotQem;
            r.lineLength = 0;
            return p + 1;
        }
        if (r.lineLength == 4) {
            r.phase = kReadNotQem;
            return end;
        }
        r.line[r.lineLength++] = static_cast<char>(b);
    }
    return p;
}

static void applyLine(TuneReader& r) {
    size_t kept = r.lineLength < kLineBufferSize - 1 ? r.lineLength : kLineBufferSize - 1;
    r.line[kept] = '\0';
    tune_ApplyHeaderLine(r.line, *r.header, *r.counts, *r.info, r.times);
    r.lineLength = 0;
}

static const uint8_t* readHeaderLines(TuneReader& r, const uint8_t* p, const uint8_t* end) {
    for (; p < end; ++p) {
        uint8_t b = *p;
        if (b == 0xFF) {
            // At the start of a line it opens the binary part; inside a line
            // it drops the line and ends the file (the feed notes where).
            if (r.lineLength != 0) {
                r.phase = kReadStopped;
                return p;
            }
            r.phase = kReadBinary;
            r.segment[0] = 0xFF;
            r.segmentBytes = 1;
            return p + 1;
        }
        if (b == 13 || b == 10) {
            if (r.lineLength != 0) applyLine(r);
            continue;
        }
        if (r.lineLength < kLineBufferSize - 1) r.line[r.lineLength] = static_cast<char>(b);
        ++r.lineLength;
    }
    return p;
}

static const uint8_t* readSegments(TuneReader& r, const uint8_t* p, const uint8_t* end) {
    while (p < end) {
        if (r.segmentBytes < 4) {
            r.segment[r.segmentBytes++] = *p++;
            if (r.segmentBytes == 2 && r.segment[0] == 0xFF && r.segment[1] == 0xFF) {
                r.segmentBytes = 0;  // a marker
            } else if (r.segmentBytes == 4) {
                r.address = static_cast<uint16_t>(r.segment[0] | r.segment[1] << 8);
                r.endAddress = static_cast<uint16_t>(r.segment[2] | r.segment[3] << 8);
            }
            continue;
        }
        // Data: copy up to the segment's end, the top of memory (the address
        // wraps to $0000) or the end of the bytes at hand, whichever is first.
        uint32_t left = ((r.endAddress - r.address) & 0xFFFFu) + 1;
        uint32_t toTop = 0x10000u - r.address;
        size_t n = left < toTop ? left : toTop;
        if (static_cast<size_t>(end - p) < n) n = static_cast<size_t>(end - p);
        memcpy(r.memory + r.address, p, n);
        p += n;
        if (n == left) r.segmentBytes = 0;
        r.address = static_cast<uint16_t>(r.address + n);
    }
    return p;
}

static const uint8_t* readNothing(TuneReader&, const uint8_t*, const uint8_t* end) { return end; }

using PhaseRoutine = const uint8_t* (*)(TuneReader&, const uint8_t*, const uint8_t*);

static const PhaseRoutine kPhaseRoutines[] = {
    readFirstLine, readHeaderLines, readSegments, readNothing, readNothing,
};

void tune_ReaderFeed(TuneReader& reader, const uint8_t* data, size_t size) {
    if (data == nullptr) return;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    while (p < end) {
        p = kPhaseRoutines[reader.phase](reader, p, end);
        if (reader.phase == kReadStopped && reader.stoppedAt < 0)
            reader.stoppedAt = static_cast<int64_t>(reader.fed + static_cast<uint64_t>(p - data));
    }
    reader.fed += size;
}

bool tune_ReaderFinish(TuneReader& reader) {
    reader.lineLength = 0;  // an unterminated last header line is not applied
    return reader.phase != kReadFirstLine && reader.phase != kReadNotQem;
}
