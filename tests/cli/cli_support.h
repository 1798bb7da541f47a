/* SPDX-License-Identifier: MIT */
// Running the velmo binary and reading back what it wrote.
#pragma once

#include <velmo/velmo.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct RunResult {
    int status;  // exit status, or 128 + signal
    std::string out, err;
};

using Env = std::vector<std::pair<std::string, std::string>>;

RunResult runVelmo(const std::vector<std::string>& args, const Env& env = {});

// How runVelmoWith starts velmo: where its standard output goes, what is done
// while it waits, stopped, just before it runs (it has its process id by
// then), and how long it may take before it is killed.
struct RunSetup {
    Env env;
    enum class Stdout { Captured, Closed, File } stdoutKind = Stdout::Captured;
    std::string stdoutPath;  // for File: opened with stdoutFlags
    int stdoutFlags = 0;
    std::function<void(pid_t)> beforeStart;
    int timeoutSeconds = 0;  // 0: no limit; on expiry the status is 128 + SIGKILL
};
RunResult runVelmoWith(const std::vector<std::string>& args, const RunSetup& setup);
// Starts velmo with its standard error on a pseudo-terminal; returns what the terminal showed.
RunResult runVelmoOnTerminal(const std::vector<std::string>& args, const Env& env = {});

// A fresh folder, removed with its contents at the end of the test.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> list() const;  // sorted names
};

std::string fixture(const std::string& name);  // a built fixture tune
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
void copyFile(const std::string& from, const std::string& to);
bool fileExists(const std::string& path);

struct Sound {
    int sampleRate = 0, channels = 0;
    std::vector<int16_t> samples;  // interleaved
};
// Reads a sound file with libsndfile; empty samples when it cannot be read.
Sound readSound(const std::string& path);
std::vector<int16_t> bytesToSamples(const std::string& bytes);

// What a freshly loaded plug-in module (velmo.so) renders for engine song
// `song` over `frames` stereo frames, opened and seeked the way a host does it.
std::vector<int16_t> pluginPcm(const std::string& path, int song, int64_t frames);

// What the library itself gives for engine song `song` started with
// velmo_play_song(options) in `stage`, sought to startMs, rendered until the
// song ends (in blocks of another size than the tool's).
std::vector<int16_t> libraryPcm(const std::string& path, int song, const velmo_play_options& options,
                                velmo_output_stage stage, int64_t startMs = 0);

bool anyNonZero(const std::vector<int16_t>& samples);

// What `velmo render ARGS -o -` writes (16-bit stereo), its status checked.
std::vector<int16_t> renderPcm(const std::vector<std::string>& args);
