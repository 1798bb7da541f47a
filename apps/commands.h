// The subcommands. Each returns the process exit status: 0 success, 1 when a
// file failed, 128 + signal when stopped by Ctrl-C or a termination request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "voice_choice.h"

struct SongChoice {
    int song;        // 1-based as the user counts; 0 = the tune's default song
    bool allSongs;
    double length;   // seconds; negative = the song's default length (velmo_song_length)
    double fade;     // seconds at the end faded out; negative = as the default length has it (0 with --length)
    double start;    // seconds into the song where the output begins
    int loops;       // passes of a loop in a default length; 0 = the library's default
    bool noFade;     // no fade-out on a loop-based default length
};

struct RenderOptions {
    std::vector<std::string> files;
    std::string output;  // empty: beside each FILE as .wav; "-": raw PCM on standard output
    SongChoice choice;
    int jobs;
    bool quiet, verbose;
    VoiceChoice voices;  // --mute, --solo, --stems, --rate, ... (voice_choice.h)
};

struct PlayOptions {
    std::vector<std::string> files;
    SongChoice choice;
    bool quiet;
    VoiceChoice voices;  // --mute, --solo, --rate
};

struct BenchOptions {
    std::vector<std::string> files;
    SongChoice choice;
};

// loudness: also each song's integrated loudness over its length.
int command_Info(const std::vector<std::string>& files, bool json, bool loudness);
int command_Render(const RenderOptions& options);
int command_Play(const PlayOptions& options);
int command_Bench(const BenchOptions& options);

// The engine songs (0-based) the choice names in a tune; false after
// reporting why the tune cannot play.
bool choice_Songs(const SongChoice& choice, const std::string& path, std::vector<int32_t>& songs);

struct Session;
struct PcmStream;
// Opens the song, sets the stream to the choice's length and fade (the
// song's default length unless --length gives one) and moves it to the
// choice's start; false after reporting why not. Returns the length in
// seconds through seconds.
bool choice_OpenStream(const SongChoice& choice, const std::string& path, int32_t song, Session& session,
                       PcmStream& stream, double& seconds);
