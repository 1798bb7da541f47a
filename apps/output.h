/* SPDX-License-Identifier: MIT */
// Where rendered PCM goes: a sound file written under a temporary name and
// renamed when complete, or raw s16le stereo on standard output.
#pragma once

#include <cstdint>
#include <string>

enum class OutputKind { Wav, Flac, Ogg, Raw };

// The kind an output name asks for ("-" is raw PCM); false for an unknown extension.
bool output_KindFor(const std::string& name, OutputKind& kind);
// Empty when this build can write that kind, else why not.
std::string output_Unsupported(OutputKind kind);
// "dir/tune.qem" -> "dir/tune.wav"; a name without extension gains one.
std::string output_ReplaceExtension(const std::string& name, const std::string& extension);
// "out.wav", 3 -> "out-3.wav".
std::string output_SongName(const std::string& name, int32_t song);

struct OutputFile {
    OutputKind kind;
    std::string finalPath;
    std::string tempPath;
    void* sound;  // the sound file being written (SNDFILE*), or null
};

// Each returns an empty string on success, else a reason naming the output.
// A sound file is 16-bit stereo at `rate` frames per second.
std::string output_Open(OutputFile& out, const std::string& path, OutputKind kind, int rate = 44100);
std::string output_Write(OutputFile& out, const int16_t* frames, int32_t count);
// Finishes the file and gives it its final name.
std::string output_Commit(OutputFile& out);
// Removes whatever was written so far.
void output_Abandon(OutputFile& out);
