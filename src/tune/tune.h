/* SPDX-License-Identifier: MIT */
// A parsed tune: header values, song counts, the information text and the
// memory image its segments make. Parsing needs no machine; placing the tune
// into a machine and starting a song are separate steps of the layers above.
#pragma once

#include <cstddef>
#include <cstdint>

// Player type codes: the lower-case letter of the TYPE line, or -1.
using PlayerType = int32_t;
constexpr PlayerType kTypeB = 'b';
constexpr PlayerType kTypeC = 'c';
constexpr PlayerType kTypeD = 'd';
constexpr PlayerType kTypeS = 's';

struct TuneHeader {
    int32_t playerAddress;
    int32_t musicAddress;
    int32_t initAddress;
    PlayerType playerType;
    int32_t fastplayLines;
    bool stereo;
};

// The SONGS and DEFSONG values as the header gives them, -1 when absent.
struct TuneInfo {
    int32_t songCount;
    int32_t defaultSong;
};

// What a parse or a song start found. Each has a short English phrase.
enum TuneStatus : uint8_t {
    kTuneOk,
    kTuneNoMemory,
    kTuneNoFileName,
    kTuneCannotOpen,
    kTuneNotQem,
    kTuneNoType,
    // The type lacks a routine address: INIT/PLAYER for B, D and S, PLAYER/MUSIC for C.
    kTuneBNeedsInit, kTuneBNeedsPlayer, kTuneBNeedsBoth,
    kTuneCNeedsPlayer, kTuneCNeedsMusic, kTuneCNeedsBoth,
    kTuneDNeedsInit, kTuneDNeedsPlayer, kTuneDNeedsBoth,
    kTuneSNeedsInit, kTuneSNeedsPlayer, kTuneSNeedsBoth,
};

const char* tune_StatusText(TuneStatus status);

constexpr size_t kInfoTextSize = 65536;    // including the terminator
constexpr size_t kLineBufferSize = 65540;
constexpr size_t kTuneImageSize = 65536;
// SONGS accepts at most 65535 songs, so no later TIME line can belong to one.
constexpr uint32_t kMaxStatedTimes = 65535;

// The values of the TIME lines that reach the information text, in file
// order: minutes * 60 + seconds, exactly as "Time in sec" shows them (a sum
// that wraps stays wrapped). The n-th is song n's stated length.
struct StatedTimes {
    uint32_t count;
    int32_t seconds[kMaxStatedTimes];
};

struct Tune {
    TuneHeader header;
    TuneInfo info;
    // kTuneOk, or why the bytes do not make a tune. A tune that failed still
    // holds what was read up to the failure.
    TuneStatus status;
    // The 64 KB address space as the segments leave it, over a blank memory
    // ($00 everywhere but $FF at $0000 and $FEFF).
    uint8_t image[kTuneImageSize];
    size_t infoLength;
    char infoText[kInfoTextSize];
    // Bit i: offset i of the text starts an information line (a header line
    // that is no keyword), as opposed to a line the loader wrote itself.
    uint64_t infoLineStarts[kInfoTextSize / 64];
    StatedTimes times;
    // Offset in the file of a $FF byte inside a header line, which drops that
    // line and ends the file there; -1 when the header ended otherwise.
    int64_t headerCutAt;
};

inline bool tune_IsInfoLine(const Tune& tune, size_t offset) {
    return offset < kInfoTextSize && (tune.infoLineStarts[offset / 64] >> (offset % 64) & 1) != 0;
}

// Parses a whole file held in memory, or read from a path, into the tune.
// Returns tune.status.
TuneStatus tune_Parse(Tune& tune, const uint8_t* data, size_t size);
TuneStatus tune_ParseFile(Tune& tune, const char* path);

// Whether a tune of this header can start: kTuneOk, or the address its type
// lacks. Needs no machine.
TuneStatus tune_StartProblem(const TuneHeader& header);
