/* SPDX-License-Identifier: MIT */
// Where rendered PCM goes: a sound file written under a temporary name and
// renamed when complete, or raw s16le stereo on standard output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

enum class OutputKind { Wav, Flac, Ogg, Raw };

// The kind an output name asks for ("-" is raw PCM); false for an unknown extension.
bool output_KindFor(const std::string& name, OutputKind& kind);
// Empty when this build can write that kind, else why not.
std::string output_Unsupported(OutputKind kind);
// "dir/tune.qem" -> "dir/tune.wav"; a name without extension gains one.
std::string output_ReplaceExtension(const std::string& name, const std::string& extension);
// "out.wav", 3 -> "out-3.wav".
std::string output_SongName(const std::string& name, int32_t song);

// A file by device and inode: the same file under any of its names.
struct FileId {
    dev_t device;
    ino_t inode;
};
// The files a command reads; one that cannot be examined is left out (it is not read either).
std::vector<FileId> output_InputIds(const std::vector<std::string>& files);

struct OutputFile {
    OutputKind kind;
    std::string finalPath;
    std::string tempPath;  // empty when the target is written into directly (a FIFO, a device)
    void* sound;           // the sound file being written (SNDFILE*), or null
    int fd = -1;           // what `sound` writes to, or the stream a WAV goes into unseekable
    bool streamed = false; // a WAV into a FIFO: header and samples written here, not by libsndfile
};

// Each returns an empty string on success, else a reason naming the output.
// A sound file is 16-bit stereo at `rate` frames per second. No output is
// ever one of `inputs`, nor a read-only file; a regular file is written under
// a fresh temporary name beside it, anything else (a FIFO) is written into.
std::string output_Open(OutputFile& out, const std::string& path, OutputKind kind, int rate,
                        const std::vector<FileId>& inputs);
std::string output_Write(OutputFile& out, const int16_t* frames, int32_t count);
// Finishes the file and gives it its final name.
std::string output_Commit(OutputFile& out);
// Removes whatever was written so far.
void output_Abandon(OutputFile& out);

// Makes a closed standard stream (0, 1, 2) a descriptor that fails every
// write, so that no file the tool opens takes its place.
void output_GuardStandardStreams();
// Why a write to standard output just failed (from errno), for the caller to
// report; it is not reported again as the tool ends.
std::string output_StdoutFailed();
// Flushes standard output: empty on success, else why it failed (the first reason, every time).
std::string output_FlushStdout();
// Flushes and closes standard output: empty on success, else why it failed.
std::string output_CloseStdout();
