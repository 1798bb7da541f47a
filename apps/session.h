// One tune opened through the public library, and the PCM stream of one song.
// Every song is played by a player of its own, opened afresh, so that it
// sounds the same whatever was rendered before it and on whichever thread.
#pragma once

#include <velmo/velmo.h>

#include <cstdint>
#include <string>

// Prints "velmo: <subject>: <reason>" on standard error.
void report_Error(const std::string& subject, const std::string& reason);
// Writes text to standard error in one piece: lines from different threads
// never mix.
void report_Text(const std::string& text);

// Empty when the file can be read; otherwise why not ("No such file or directory").
std::string session_CheckReadable(const std::string& path);

struct TuneFacts {
    int32_t songCount;     // at least 1
    int32_t defaultSong;   // 0-based, the song the tune starts with
    int32_t statedSeconds; // the tune's stated playing time, or -1
};

TuneFacts session_Facts(const velmo_info& info);

struct Session {
    velmo_player* player = nullptr;
    TuneFacts facts{};
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();
};

// Opens the file in a new player and starts engine song `song` (0-based). A
// song of 0 or -1 keeps song 0, which the opening has started. Returns an
// empty string on success, else the reason it cannot play.
std::string session_Open(Session& session, const std::string& path, int32_t song);
void session_Close(Session& session);

// The song's PCM up to a fixed length, faded out over its last fadeFrames;
// doneFrames is the position within the song (more than 0 after a seek).
struct PcmStream {
    velmo_player* player;
    int64_t totalFrames;
    int64_t fadeFrames;
    int64_t doneFrames;
};

void pcm_Init(PcmStream& stream, Session& session, int64_t totalFrames, int64_t fadeFrames);
// The frame at which velmo_seek(ms) puts a song: ms * 44.1, rounded.
inline int64_t pcm_SeekFrame(int64_t ms) { return (ms * 441 + 5) / 10; }
// Fills up to maxFrames stereo frames; returns how many (0 at the end).
int32_t pcm_Next(PcmStream& stream, int16_t* buffer, int32_t maxFrames);
// The fade of the `frames` frames that start at stream.doneFrames, applied
// to a buffer of them (pcm_Next applies it to what it renders).
void pcm_Fade(const PcmStream& stream, int16_t* buffer, int32_t frames);
