// SPDX-License-Identifier: MIT
#include "session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

static std::mutex reportLock;

void report_Text(const std::string& text) {
    std::lock_guard<std::mutex> hold(reportLock);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void report_Error(const std::string& subject, const std::string& reason) {
    report_Text("velmo: " + subject + ": " + reason + "\n");
}

std::string session_CheckReadable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::strerror(errno);
    std::fclose(f);
    return {};
}

Session::~Session() { session_Close(*this); }

void session_Close(Session& session) {
    velmo_close(session.player);
    session.player = nullptr;
}

std::string session_Open(Session& session, const std::string& path) {
    session_Close(session);
    std::string unreadable = session_CheckReadable(path);
    if (!unreadable.empty()) return unreadable;
    velmo_status status = VELMO_OK;
    session.player = velmo_open_file(path.c_str(), &status);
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
