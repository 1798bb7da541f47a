// SPDX-License-Identifier: MIT
// Keyword lines of the QEM header, their numbers, and the information text.
#include <cstdio>
#include <cstring>

#include "tune/tune_reader.h"

// Turns one header line at a time into stored values or into text in a bounded buffer.
// tune_ApplyHeaderLine looks the line up in a keyword table: a match runs a routine that parses
// the value and writes it to the caller's records, and a line without a match is copied to the
// information text. A number that is refused leaves the stored one as it was, so a repeated number
// keyword keeps its last good value. The append functions rely on length staying at most capacity
// - 1, with the terminator at that offset.
void tune_InfoClear(InfoTextBuffer& info) {
    info.length = 0;
    if (info.capacity > 0) info.text[0] = '\0';
}

// Cutting, not dropping: a piece that does not fit is stored as far as it fits,
// so the text is always a prefix of what an unlimited buffer would hold.
void tune_InfoAppend(InfoTextBuffer& info, const char* text, size_t length) {
    if (info.capacity == 0) return;
    // A length above capacity - 1 would wrap this unsigned subtraction. With capacity 8 and length
    // 5 the room is 2, so "abc" is stored as "ab" and the eighth byte takes the terminator.
    size_t room = info.capacity - 1 - info.length;
    size_t n = length < room ? length : room;
    memcpy(info.text + info.length, text, n);
    info.length += n;
    info.text[info.length] = '\0';
}

void tune_InfoAppendLine(InfoTextBuffer& info, const char* line) {
    tune_InfoAppend(info, line, strlen(line));
    tune_InfoAppend(info, "\n", 1);
}

static void infoPrintNumber(InfoTextBuffer& info, const char* format, int32_t number) {
    char text[48];
    // The result must fit in 48 bytes: snprintf returns the full length even when it cuts, and the
    // append would then read past the array.
    int n = snprintf(text, sizeof text, format, static_cast<int>(number));
    if (n > 0) tune_InfoAppend(info, text, static_cast<size_t>(n));
}

static bool isNumberSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// 99 is above both bases in use, so any other character, the terminator included, ends a number.
static int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// What every number starts with: white space, then an optional sign.
static const char* skipSpaceAndSign(const char* s, bool* negative) {
    while (isNumberSpace(*s)) ++s;
    *negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    return s;
}

bool tune_ReadHeaderNumber(const char* text, int base, int32_t* value) {
    bool negative;
    const char* s = skipSpaceAndSign(text, &negative);
    // The prefix is skipped only when a hex digit follows; "0xG" is read as a plain 0 and refused
    // below.
    if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && digitValue(s[2]) < 16) s += 2;
    // Once above the range the magnitude only has to stay above it.
    uint32_t magnitude = 0;
    for (int d; (d = digitValue(*s)) < base; ++s) {
        // The largest value this can reach is 65535 * 16 + 15 = 1048575, so a long digit string
        // cannot overflow.
        if (magnitude <= 65535) magnitude = magnitude * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    }
    // No digits at all leave 0 and fail here too. Text after the digits is ignored: "12abc" in
    // base 10 gives 12.
    if (negative || magnitude < 1 || magnitude > 65535) return false;
    *value = static_cast<int32_t>(magnitude);
    return true;
}

// A decimal integer as a formatted scan reads one: white space, optional sign,
// at least one digit. Out-of-range values saturate at the 32-bit limits.
static bool scanDecimal(const char*& s, int32_t* value) {
    bool negative;
    const char* p = skipSpaceAndSign(s, &negative);
    if (*p < '0' || *p > '9') return false;
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Stopping above INT32_MAX keeps the 64-bit value from overflowing, while -2147483648 is
        // still read exactly.
        if (magnitude <= INT32_MAX) magnitude = magnitude * 10 + (*p - '0');
    }
    int64_t v = negative ? -magnitude : magnitude;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *value = static_cast<int32_t>(v);
    // The caller's position moves only on success, to the first character after the digits.
    s = p;
    return true;
}

// Bundles everything a keyword may write to, so that all routines share one signature and fit the
// table. times is null when the caller keeps no record of TIME lines.
struct HeaderTarget {
    TuneHeader& header;
    TuneInfo& counts;
    InfoTextBuffer& info;
    StatedTimes* times;
};

using KeywordRoutine = void (*)(const char* value, HeaderTarget& t);

static void keywordPlayer(const char* value, HeaderTarget& t) {
    tune_ReadHeaderNumber(value, 16, &t.header.playerAddress);
}
static void keywordMusic(const char* value, HeaderTarget& t) {
    tune_ReadHeaderNumber(value, 16, &t.header.musicAddress);
}
static void keywordInit(const char* value, HeaderTarget& t) {
    tune_ReadHeaderNumber(value, 16, &t.header.initAddress);
}

static void keywordType(const char* value, HeaderTarget& t) {
    const char* s = value;
    while (*s == ' ' || *s == '\t' || *s == '\v' || *s == '\f') ++s;
    // Only the first letter counts, in either case. Another letter or an empty value keeps the
    // type found so far.
    switch (*s) {
        case 'B': case 'b': t.header.playerType = kTypeB; break;
        case 'C': case 'c': t.header.playerType = kTypeC; break;
        case 'D': case 'd': t.header.playerType = kTypeD; break;
        case 'S': case 's': t.header.playerType = kTypeS; break;
        default: break;
    }
}

static void keywordSongs(const char* value, HeaderTarget& t) {
    // A refused count adds no text either, and the line is still used up as a keyword line.
    if (!tune_ReadHeaderNumber(value, 10, &t.counts.songCount)) return;
    infoPrintNumber(t.info, "Number of songs = %d\n", t.counts.songCount);
}
static void keywordDefsong(const char* value, HeaderTarget& t) {
    tune_ReadHeaderNumber(value, 10, &t.counts.defaultSong);
}
static void keywordFastplay(const char* value, HeaderTarget& t) {
    tune_ReadHeaderNumber(value, 10, &t.header.fastplayLines);
}

static void keywordStereo(const char*, HeaderTarget& t) {
    t.header.stereo = true;
    tune_InfoAppend(t.info, "In Stereo!\n", 11);
}

static void keywordTime(const char* value, HeaderTarget& t) {
    const char* s = value;
    int32_t minutes, seconds;
    // The colon must follow the minutes directly, but white space may precede the seconds: "3: 25"
    // is read, "3 :25" is not.
    if (!scanDecimal(s, &minutes) || *s != ':') return;
    ++s;
    if (!scanDecimal(s, &seconds)) return;
    // Only -1 itself discards the line; other negative values take part in the sum, so 3:-5 gives
    // 175.
    if (minutes == -1 || seconds == -1) return;
    // Wraps as a 32-bit sum would, in the text and in the record alike.
    int64_t total = static_cast<int64_t>(minutes) * 60 + seconds;
    const int32_t shown = static_cast<int32_t>(static_cast<uint32_t>(total));
    infoPrintNumber(t.info, "Time in sec %d\n", shown);
    // The text line is written even when the record is absent or full.
    if (t.times && t.times->count < kMaxStatedTimes) t.times->seconds[t.times->count++] = shown;
}

struct Keyword {
    const char* name;
    // Must equal the length of name, since it also locates the value in the line.
    size_t length;
    KeywordRoutine routine;
};

// Tried in this order; the first match counts.
static const Keyword kKeywords[] = {
    {"PLAYER", 6, keywordPlayer},
    {"MUSIC", 5, keywordMusic},
    {"INIT", 4, keywordInit},
    {"TYPE", 4, keywordType},
    {"SONGS", 5, keywordSongs},
    {"DEFSONG", 7, keywordDefsong},
    {"FASTPLAY", 8, keywordFastplay},
    {"STEREO", 6, keywordStereo},
    {"TIME", 4, keywordTime},
};

void tune_ApplyHeaderLine(const char* line, TuneHeader& header, TuneInfo& counts,
                          InfoTextBuffer& info) {
    tune_ApplyHeaderLine(line, header, counts, info, nullptr);
}

void tune_ApplyHeaderLine(const char* line, TuneHeader& header, TuneInfo& counts,
                          InfoTextBuffer& info, StatedTimes* times) {
    HeaderTarget target{header, counts, info, times};
    for (const Keyword& k : kKeywords) {
        if (strncmp(line, k.name, k.length) != 0) continue;
        // The match has shown that k.length characters are present, so this reads at most the
        // terminator. "TIMER 5" fails here and becomes information text.
        char after = line[k.length];
        if (after != ' ' && after != '\0') continue;
        k.routine(line + k.length, target);
        return;
    }
    const size_t at = info.length;
    tune_InfoAppendLine(info, line);
    // A full buffer stores nothing, so no bit is set for a line that is not there. Offset 130 sets
    // bit 2 of word 2.
    if (info.infoLineStarts && info.length > at) info.infoLineStarts[at / 64] |= uint64_t{1} << (at % 64);
}
