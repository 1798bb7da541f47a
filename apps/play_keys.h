/* SPDX-License-Identifier: MIT */
// The keys of interactive play: a terminal in raw mode, the keys read from it
// (arrow keys decoded), what each key does to the listener's controls, and
// the level meter of the status line.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

// Keys beyond plain characters.
enum : int {
    kKeyNone = -1,
    kKeyLeft = 0x100,
    kKeyRight,
    kKeyUp,
    kKeyDown,
};

// Standard input as a terminal that hands over each key at once, without
// echo; put back as it was when this goes. Ctrl-C still stops.
class RawTerminal {
public:
    RawTerminal();
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    bool active() const { return active_; }
    // The next key pressed, or kKeyNone when none is waiting.
    int readKey();

private:
    bool active_ = false;
    struct termios saved_ {};
};

// What the keys control while a song plays.
struct PlayControl {
    int voiceCount = 4;
    uint32_t mask = 0xFF;   // the voices heard (bit v: voice v + 1)
    bool soloMode = false;  // digits solo a voice instead of toggling it
    bool paused = false;
    enum class Request { None, Next, Previous, Quit } request = Request::None;
    bool maskChanged = false;
    bool pauseChanged = false;
    int seekSeconds = 0;  // a move within the song the arrows asked for, not made yet
};

// How far one press of left or right moves within the song.
constexpr int kSeekStepSeconds = 5;

// Applies one key; false when the key means nothing here. The table in
// play_keys.cpp lists every binding: new keys (seeking with the arrows, say)
// are one line there and one handler.
bool playKeys_Handle(PlayControl& control, int key);
// One line of help naming the keys.
std::string playKeys_Help();

// "1# 2: 3- 4x": each voice's level (0 to 1) as one character, or x for a
// muted voice.
std::string meter_Text(const double* levels, int count, uint32_t mask);
// A block's level for one voice: how far its samples swing on that side,
// 0 to 1.
double meter_Level(const int16_t* frames, size_t count, int side);
