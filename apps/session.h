// One tune opened through the plug-in boundary, so that every command hears
// exactly what the plug-in plays, and the PCM stream of one song.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/plugin.h"

// Prints "velmo: <subject>: <reason>" on standard error.
void report_Error(const std::string& subject, const std::string& reason);

// Empty when the file can be read; otherwise why not ("No such file or directory").
std::string session_CheckReadable(const std::string& path);

struct TuneFacts {
    int32_t songCount;     // as the plug-in counts them: at least 1
    int32_t defaultSong;   // 0-based, the song the tune starts with
    int32_t statedSeconds; // the tune's "Time in sec" line, or -1
};

// The stated playing time in an information text (the last such line counts), or -1.
int32_t session_StatedSeconds(const char* infoText);

struct Session {
    VelmoHandle handle = nullptr;
    TuneFacts facts{};
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();
};

// Loads the file and starts engine song `song` (0-based) the way a host does:
// open, then seek to the song's second. A song of -1 keeps the first song.
// Returns an empty string on success, else the reason it cannot play.
std::string session_Open(Session& session, const std::string& path, int32_t song);
void session_Close(Session& session);

// The song's PCM for a fixed length, faded out over its last fadeFrames.
struct PcmStream {
    VelmoHandle handle;
    int64_t totalFrames;
    int64_t fadeFrames;
    int64_t doneFrames;
};

void pcm_Init(PcmStream& stream, Session& session, int64_t totalFrames, int64_t fadeFrames);
// Fills up to maxFrames stereo frames; returns how many (0 at the end).
int32_t pcm_Next(PcmStream& stream, int16_t* buffer, int32_t maxFrames);
