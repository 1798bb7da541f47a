/* SPDX-License-Identifier: MIT */
// The subcommands. Each returns the process exit status: 0 success, 1 when a
// file failed, 128 + signal when stopped by Ctrl-C or a termination request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"
#include "voice_choice.h"

struct SongChoice {
    int song = 0;           // 1-based as the user counts; 0 = the tune's default song
    bool allSongs = false;
    int64_t lengthMs = -1;  // negative = the library's length for the song
    int64_t fadeMs = -1;    // the fade-out at the end; negative = the library's (none with --length)
    int64_t startMs = 0;    // where the output begins within the song
    int loops = 0;          // passes of a loop in a default length; 0 = the library's default
    bool noFade = false;    // no fade-out on a loop-based default length
};

// What render does with an output file that exists already.
enum class ExistingFile { Refuse, Replace, Skip };

struct RenderOptions {
    std::vector<std::string> files;
    std::string output;  // one file, or "-" for standard output; empty: named by the template
    SongChoice choice;
    OutputFormat format;       // --type, --bits, --quality
    std::string outputDir;     // empty: each file beside its tune
    std::string nameTemplate;  // empty: the tune's file stem (with -N for a song of --all-songs)
    bool recursive = false;    // folders' subfolders too
    ExistingFile existing = ExistingFile::Refuse;
    int jobs;
    bool quiet, verbose;
    VoiceChoice voices;  // --mute, --solo, --stems, --rate, ... (voice_choice.h)
};

struct PlayOptions {
    std::vector<std::string> files;
    SongChoice choice;
    bool quiet = false;
    VoiceChoice voices;        // --mute, --solo, --rate
    std::string device;        // empty: the default sound device
    bool listDevices = false;  // list the devices instead of playing
    double gain = 1;           // --volume, as a factor on the samples
    bool repeat = false;       // start again after the last song
    bool shuffle = false;      // the files in a random order, anew each pass
};

struct BenchOptions {
    std::vector<std::string> files;
    SongChoice choice;
};

// Songs `velmo info` measures without --all-songs or --song: the first ones
// and the default song; the rest are named as not measured.
constexpr int32_t kInfoListedSongs = 32;

struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;
    bool loudness = false;     // also each song's integrated loudness over its length
    int song = 0;              // 1-based; 0: the first songs (or every one with allSongs)
    bool allSongs = false;     // measure every song, however many the tune declares
    bool lengthsOnly = false;  // per song its length alone, for scripts
};

int command_Info(const InfoOptions& options);
int command_Render(const RenderOptions& options);
int command_Play(const PlayOptions& options);
int command_Bench(const BenchOptions& options);
