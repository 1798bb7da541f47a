#include "session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tune/tune.h"

void report_Error(const std::string& subject, const std::string& reason) {
    std::fprintf(stderr, "velmo: %s: %s\n", subject.c_str(), reason.c_str());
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

int32_t session_StatedSeconds(const char* text) {
    static const char kPrefix[] = "Time in sec ";
    int32_t seconds = -1;
    for (const char* line = text; line && *line;) {
        const char* end = std::strchr(line, '\n');
        if (std::strncmp(line, kPrefix, sizeof kPrefix - 1) == 0) {
            long value = std::strtol(line + sizeof kPrefix - 1, nullptr, 10);
            if (value > 0 && value <= 0x7FFFFFFF) seconds = static_cast<int32_t>(value);
        }
        line = end ? end + 1 : nullptr;
    }
    return seconds;
}

Session::~Session() { session_Close(*this); }

void session_Close(Session& session) {
    if (session.handle) plugin_Close(session.handle);
    session.handle = nullptr;
}

std::string session_Open(Session& session, const std::string& path, int32_t song) {
    session_Close(session);
    std::string unreadable = session_CheckReadable(path);
    if (!unreadable.empty()) return unreadable;
    SoundFormat format{};
    session.handle = plugin_Open(path.c_str(), &format);
    if (!session.handle) return tuneProblem ? tuneProblem : "not a playable QEM tune";
    if (!tuneReady) {
        session_Close(session);
        return tuneProblem ? tuneProblem : "the tune cannot start";
    }
    TuneFacts& facts = session.facts;
    facts.songCount = static_cast<int32_t>(format.lengthMs / 1000);
    if (facts.songCount < 1) facts.songCount = 1;
    int32_t stated = tuneInfo.defaultSong < 0 ? 0 : (tuneInfo.defaultSong & 255);
    facts.defaultSong = tuneInfo.songCount > 0 ? stated % tuneInfo.songCount : 0;
    facts.statedSeconds = session_StatedSeconds(tuneInfo.infoText);
    if (song > 0) {
        if (song >= facts.songCount) {
            session_Close(session);
            return "no song " + std::to_string(song + 1) + " (the tune has " + std::to_string(facts.songCount) +
                   (facts.songCount == 1 ? " song)" : " songs)");
        }
        plugin_SetPosition(session.handle, static_cast<uint32_t>(song) * 1000u);
    }
    return {};
}

void pcm_Init(PcmStream& stream, Session& session, int64_t totalFrames, int64_t fadeFrames) {
    stream.handle = session.handle;
    stream.totalFrames = totalFrames;
    stream.fadeFrames = fadeFrames > totalFrames ? totalFrames : fadeFrames;
    stream.doneFrames = 0;
}

int32_t pcm_Next(PcmStream& stream, int16_t* buffer, int32_t maxFrames) {
    int64_t left = stream.totalFrames - stream.doneFrames;
    int32_t frames = left < maxFrames ? static_cast<int32_t>(left) : maxFrames;
    if (frames <= 0) return 0;
    plugin_Render(stream.handle, buffer, static_cast<uint32_t>(frames) * 4u);
    int64_t first = stream.doneFrames;
    int64_t from = stream.totalFrames - stream.fadeFrames - first;
    if (from < 0) from = 0;
    // Linear fade: the gain falls from 1 where the fade starts to 1/fadeFrames on the last frame.
    for (int64_t i = from; i < frames; ++i) {
        double gain = static_cast<double>(stream.totalFrames - (first + i)) / static_cast<double>(stream.fadeFrames);
        buffer[2 * i] = static_cast<int16_t>(buffer[2 * i] * gain);
        buffer[2 * i + 1] = static_cast<int16_t>(buffer[2 * i + 1] * gain);
    }
    stream.doneFrames += frames;
    return frames;
}
