// The loaded tune: header values, loader result and the information text.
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

struct TuneInfo {
    int32_t songCount;
    int32_t defaultSong;
    const char* infoText;
    int32_t scanlineCount;
};

constexpr size_t kInfoTextSize = 65536;    // including the terminator
constexpr size_t kLineBufferSize = 65540;

extern TuneHeader tuneHeader;
extern TuneInfo tuneInfo;
extern bool tuneReady;
extern char infoText[kInfoTextSize];

// Resets the machine, loads the file and starts its default song.
// Returns &tuneInfo, or nullptr when the file cannot be played at all.
TuneInfo* tune_Load(const char* path);
// The same from bytes already in memory (tests, fuzzers, tools).
TuneInfo* tune_LoadBytes(const uint8_t* data, size_t size);

// Why the last load or song start left nothing to play, as a short English
// phrase ("first line must be QEM", "TYPE B needs INIT", ...); nullptr when
// the last load succeeded and its song started. For tools only: the plug-in
// reports failures through its results.
extern const char* tuneProblem;
