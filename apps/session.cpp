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

TuneFacts session_Facts(const velmo_info& info) {
    TuneFacts facts;
    facts.songCount = info.songs < 1 ? 1 : info.songs;
    facts.defaultSong = info.default_song;
    facts.statedSeconds = info.time_seconds;
    return facts;
}

Session::~Session() { session_Close(*this); }

void session_Close(Session& session) {
    velmo_close(session.player);
    session.player = nullptr;
}

std::string session_Open(Session& session, const std::string& path, int32_t song) {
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
    TuneFacts& facts = session.facts;
    facts = session_Facts(*info);
    if (song > 0) {
        if (song >= facts.songCount) {
            session_Close(session);
            return "no song " + std::to_string(song + 1) + " (the tune has " + std::to_string(facts.songCount) +
                   (facts.songCount == 1 ? " song)" : " songs)");
        }
        status = velmo_select_song(session.player, song);
        if (status != VELMO_OK) {
            session_Close(session);
            return velmo_status_text(status);
        }
    }
    return {};
}

void pcm_Init(PcmStream& stream, Session& session, int64_t totalFrames, int64_t fadeFrames) {
    stream.player = session.player;
    stream.totalFrames = totalFrames;
    stream.fadeFrames = fadeFrames > totalFrames ? totalFrames : fadeFrames;
    stream.doneFrames = 0;
}

int32_t pcm_Next(PcmStream& stream, int16_t* buffer, int32_t maxFrames) {
    int64_t left = stream.totalFrames - stream.doneFrames;
    int32_t frames = left < maxFrames ? static_cast<int32_t>(left) : maxFrames;
    if (frames <= 0) return 0;
    // A playing tune always gives every frame asked for.
    size_t rendered = velmo_render(stream.player, buffer, static_cast<size_t>(frames));
    if (rendered < static_cast<size_t>(frames))
        std::memset(buffer + 2 * rendered, 0, (static_cast<size_t>(frames) - rendered) * 4);
    pcm_Fade(stream, buffer, frames);
    stream.doneFrames += frames;
    return frames;
}

void pcm_Fade(const PcmStream& stream, int16_t* buffer, int32_t frames) {
    int64_t first = stream.doneFrames;
    int64_t from = stream.totalFrames - stream.fadeFrames - first;
    if (from < 0) from = 0;
    // Linear fade: the gain falls from 1 where the fade starts to 1/fadeFrames on the last frame.
    for (int64_t i = from; i < frames; ++i) {
        double gain = static_cast<double>(stream.totalFrames - (first + i)) / static_cast<double>(stream.fadeFrames);
        buffer[2 * i] = static_cast<int16_t>(buffer[2 * i] * gain);
        buffer[2 * i + 1] = static_cast<int16_t>(buffer[2 * i + 1] * gain);
    }
}
