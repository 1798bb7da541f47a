/* SPDX-License-Identifier: MIT */
// Where rendered PCM goes: a sound file written under a temporary name and
// renamed when complete, a stream (a FIFO, a device, standard output) written
// into as it comes, or raw little-endian stereo on standard output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

enum class OutputKind { Wav, Flac, Ogg, Opus, Mp3, Raw };
// The samples a WAV or FLAC file holds: 16-bit or 24-bit integers, or 32-bit floats.
enum class SampleBits { S16, S24, F32 };

struct OutputFormat {
    OutputKind kind = OutputKind::Wav;
    SampleBits bits = SampleBits::S16;
    double quality = -1;  // Ogg, Opus, MP3: 0 (smallest) to 10 (best); negative: the encoder's default
};

// The kind an output name's extension asks for ("-" is raw PCM); false for an unknown extension.
bool output_KindFor(const std::string& name, OutputKind& kind);
// The kind a --type word names ("wav", "flac", "ogg", "opus", "mp3"); false for another word.
bool output_KindNamed(const std::string& word, OutputKind& kind);
// ".wav", ".flac", ...; empty for raw.
std::string output_Extension(OutputKind kind);
// Empty when this build of libsndfile writes the format at `rate`, else why not.
std::string output_Unsupported(const OutputFormat& format, int rate);
// True when the samples are written from the library's float render (24-bit and float files).
inline bool output_TakesFloat(const OutputFormat& format) {
    return format.bits != SampleBits::S16 && format.kind != OutputKind::Raw;
}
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
// True when a file, or a link, already has this name: writing it would replace
// something. A FIFO or a device is not replaced but written into, and a folder
// is not replaced at all (writing it fails), so neither is taken.
bool output_Taken(const std::string& path);

// Why `path` may not be written, checked before any work is done: it is an
// input, read-only, a folder, a link to nothing, or (unless `replace`) an
// existing file. Empty when it may.
std::string output_Refusal(const std::string& path, const std::vector<FileId>& inputs, bool replace);

struct OutputFile {
    OutputFormat format;
    std::string finalPath;   // the name the user sees
    std::string targetPath;  // the file the rename replaces: finalPath, or the file a link there points to
    std::string tempPath;    // empty when the target is written into directly (a FIFO, a device)
    void* sound = nullptr;   // the sound file being written (SNDFILE*), or null
    int fd = -1;             // what `sound` writes to, or the stream a WAV goes into unseekable
    bool ownFd = true;       // false for standard output, which the tool closes as it ends
    bool streamed = false;   // a WAV into a stream: header and samples written here, not by libsndfile
    bool replace = false;    // an existing file of the final name may be replaced
    int writeError = 0;      // the first errno a write of the sound file met
};

// Each returns an empty string on success, else a reason naming the output.
// A sound file is stereo at `rate` frames per second. No output is ever one
// of `inputs`, nor a read-only file, nor (unless `replace`) an existing file;
// a link is written through to the file it names. A regular file is written
// under a fresh temporary name beside it, anything else (a FIFO) is written
// into; "-" of kind Wav is a streamed WAV on standard output.
std::string output_Open(OutputFile& out, const std::string& path, const OutputFormat& format, int rate,
                        const std::vector<FileId>& inputs, bool replace);
std::string output_Write(OutputFile& out, const int16_t* frames, int32_t count);
// Float samples, full scale at 1.0, for 24-bit and float outputs and raw f32.
std::string output_WriteFloat(OutputFile& out, const float* frames, int32_t count);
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
