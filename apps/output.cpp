// SPDX-License-Identifier: MIT
#include "output.h"

#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

static int soundFormat(OutputKind kind) {
    switch (kind) {
        case OutputKind::Wav: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        case OutputKind::Flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case OutputKind::Ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case OutputKind::Raw: break;
    }
    return 0;
}

static std::string lowerExtension(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext;
}

bool output_KindFor(const std::string& name, OutputKind& kind) {
    if (name == "-") return kind = OutputKind::Raw, true;
    std::string ext = lowerExtension(name);
    if (ext == ".wav") return kind = OutputKind::Wav, true;
    if (ext == ".flac") return kind = OutputKind::Flac, true;
    if (ext == ".ogg") return kind = OutputKind::Ogg, true;
    return false;
}

std::string output_Unsupported(OutputKind kind) {
    if (kind == OutputKind::Raw) return {};
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = soundFormat(kind);
    if (sf_format_check(&info)) return {};
    return "this build of libsndfile cannot write that format";
}

std::string output_ReplaceExtension(const std::string& name, const std::string& extension) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= baseStart) return name + extension;
    return name.substr(0, dot) + extension;
}

std::string output_SongName(const std::string& name, int32_t song) {
    std::string ext;
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot != std::string::npos && dot > baseStart) ext = name.substr(dot);
    return name.substr(0, name.size() - ext.size()) + "-" + std::to_string(song) + ext;
}

std::string output_Open(OutputFile& out, const std::string& path, OutputKind kind, int rate) {
    out.kind = kind;
    out.finalPath = path;
    out.tempPath.clear();
    out.sound = nullptr;
    if (kind == OutputKind::Raw) return {};
    // The temporary file sits beside the final one so that the rename cannot cross file systems.
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Numbered as well, so that two threads writing the same output never share one.
    static std::atomic<unsigned> made{0};
    out.tempPath = dir + "." + base + ".part-" + std::to_string(getpid()) + "-" + std::to_string(made++);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = soundFormat(kind);
    // libsndfile keeps the reason an open failed in one place for all threads.
    static std::mutex opening;
    std::unique_lock<std::mutex> hold(opening);
    errno = 0;
    SNDFILE* sound = sf_open(out.tempPath.c_str(), SFM_WRITE, &info);
    if (!sound) {
        int error = errno;
        std::string reason = "cannot write " + path + ": ";
        // libsndfile keeps the system's reason in errno when the file itself cannot be made.
        reason += error ? std::strerror(error) : sf_strerror(nullptr);
        hold.unlock();
        std::remove(out.tempPath.c_str());
        out.tempPath.clear();
        return reason;
    }
    out.sound = sound;
    return {};
}

std::string output_Write(OutputFile& out, const int16_t* frames, int32_t count) {
    if (count <= 0) return {};
    if (out.kind == OutputKind::Raw) {
        // s16le: the samples are already in the machine's little-endian order.
        size_t bytes = static_cast<size_t>(count) * 4;
        if (std::fwrite(frames, 1, bytes, stdout) != bytes) return std::string("cannot write standard output: ") + std::strerror(errno);
        return {};
    }
    SNDFILE* sound = static_cast<SNDFILE*>(out.sound);
    if (sf_writef_short(sound, frames, count) != count)
        return "cannot write " + out.finalPath + ": " + sf_strerror(sound);
    return {};
}

std::string output_Commit(OutputFile& out) {
    if (out.kind == OutputKind::Raw) {
        if (std::fflush(stdout) != 0) return std::string("cannot write standard output: ") + std::strerror(errno);
        return {};
    }
    SNDFILE* sound = static_cast<SNDFILE*>(out.sound);
    out.sound = nullptr;
    sf_write_sync(sound);
    if (sf_close(sound) != 0) {
        output_Abandon(out);
        return "cannot write " + out.finalPath;
    }
    if (std::rename(out.tempPath.c_str(), out.finalPath.c_str()) != 0) {
        std::string reason = "cannot write " + out.finalPath + ": " + std::strerror(errno);
        output_Abandon(out);
        return reason;
    }
    out.tempPath.clear();
    return {};
}

void output_Abandon(OutputFile& out) {
    if (out.sound) sf_close(static_cast<SNDFILE*>(out.sound));
    out.sound = nullptr;
    if (!out.tempPath.empty()) std::remove(out.tempPath.c_str());
    out.tempPath.clear();
}
