/* SPDX-License-Identifier: MIT */
// One tune opened through the public library. Every song is played by a
// player of its own, opened afresh, so that it sounds the same whatever was
// rendered before it and on whichever thread.
#pragma once

#include <velmo/velmo.h>

#include <cstdint>
#include <string>

#include "input.h"

// Prints "velmo: <subject>: <reason>" on standard error ("-" is named
// "standard input").
void report_Error(const std::string& subject, const std::string& reason);
// Writes text to standard error in one piece: lines from different threads
// never mix.
void report_Text(const std::string& text);

struct Session {
    velmo_player* player = nullptr;
    int32_t songCount = 1;    // at least 1
    int32_t defaultSong = 0;  // 0-based, the song the tune starts with
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();
};

// Opens the input (input.h: a path or "-", read once) in a new player. Returns an empty string on success, else
// the reason it cannot play.
std::string session_Open(Session& session, const std::string& path);
void session_Close(Session& session);
