// SPDX-License-Identifier: MIT
#include "session.h"

#include <cstdio>
#include <mutex>

#include "input.h"

// Writes messages to standard error and manages the life of a library player. A message is built
// whole and written under one lock, so text from two threads does not interleave. Opening a
// session closes its old player first, then makes a new one from the input's bytes and copies the
// song numbers. After a failure the player is null and the reason comes back as text.
static std::mutex reportLock;

void report_Text(const std::string& text) {
    std::lock_guard<std::mutex> hold(reportLock);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void report_Error(const std::string& subject, const std::string& reason) {
    // Subjects are mostly inputs; "-" is standard input.
    report_Text("velmo: " + input_Name(subject) + ": " + reason + "\n");
}

Session::~Session() { session_Close(*this); }

void session_Close(Session& session) {
    velmo_close(session.player);
    // Cleared so that the destructor or the next open does not close the same player twice.
    session.player = nullptr;
}

std::string session_Open(Session& session, const std::string& path) {
    session_Close(session);
    const std::shared_ptr<const InputBytes> input = input_Read(path);
    if (!input->problem.empty()) return input->problem;
    velmo_status status = VELMO_OK;
    session.player = velmo_open_memory(input->bytes.data(), input->bytes.size(), &status);
    if (!session.player) return velmo_status_text(status);
    const velmo_info* info = velmo_get_info(session.player);
    if (!info) {
        session_Close(session);
        return velmo_status_text(VELMO_ERROR_NO_TUNE);
    }
    session.songCount = info->songs < 1 ? 1 : info->songs;
    session.defaultSong = info->default_song;
    return {};
}
