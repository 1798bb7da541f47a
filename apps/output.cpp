// SPDX-License-Identifier: MIT
#include "output.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::vector<FileId> output_InputIds(const std::vector<std::string>& files) {
    std::vector<FileId> ids;
    struct stat st;
    for (const std::string& file : files)
        if (stat(file.c_str(), &st) == 0) ids.push_back({st.st_dev, st.st_ino});
    return ids;
}

static bool isInput(const struct stat& st, const std::vector<FileId>& inputs) {
    for (const FileId& id : inputs)
        if (id.device == st.st_dev && id.inode == st.st_ino) return true;
    return false;
}

// The temporary file's name beside `path`, ending in `random`: ".NAME.part-RANDOM",
// or, where that would be longer than the folder allows a name to be, NAME
// replaced by a hash of it.
static std::string tempName(const std::string& path, const std::string& random) {
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    long longest = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    if (longest <= 0) longest = 255;
    std::string name = "." + base + ".part-" + random;
    if (name.size() > static_cast<size_t>(longest)) {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : base) hash = (hash ^ c) * 1099511628211ull;
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        name = std::string(".") + text + ".part-" + random;
    }
    return dir + name;
}

// A new file of our own beside `path`, under a random name: created
// exclusively, so that nothing planted there (a link, a file) is ever written
// through; another name is tried when one is taken.
static int createTemp(const std::string& path, std::string& tempPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char bytes[6];
        if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return -1;
        char random[13];
        for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(random + 2 * i, 3, "%02x", bytes[i]);
        tempPath = tempName(path, random);
        int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The 44-byte header of a WAV of unknown length, as streams carry it: both sizes at their largest.
static std::string streamedWavHeader(int rate) {
    std::string h;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h += static_cast<char>(v >> (8 * i) & 0xFF); };
    auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) h += static_cast<char>(v >> (8 * i) & 0xFF); };
    h += "RIFF";
    u32(0xFFFFFFFF);
    h += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(2);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 4);
    u16(4);
    u16(16);
    h += "data";
    u32(0xFFFFFFFF);
    return h;
}

static bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string output_Open(OutputFile& out, const std::string& path, OutputKind kind, int rate,
                        const std::vector<FileId>& inputs) {
    out.kind = kind;
    out.finalPath = path;
    out.tempPath.clear();
    out.sound = nullptr;
    out.fd = -1;
    out.streamed = false;
    if (kind == OutputKind::Raw) {
        struct stat st;
        if (fstat(STDOUT_FILENO, &st) == 0 && isInput(st, inputs))
            return "cannot write standard output: it is an input of this command";
        return {};
    }
    const std::string cannot = "cannot write " + path + ": ";
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && isInput(st, inputs)) return cannot + "it is an input of this command";
    // Like cp without -f, a file nobody may write is left alone, even by root.
    if (exists && S_ISREG(st.st_mode) && ((st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0))
        return cannot + "it is read-only";
    int fd;
    if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO or a device is written into as it is: a file renamed over it would replace it.
        fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } else {
        // The temporary file sits beside the final one so that the rename cannot cross file systems.
        fd = createTemp(path, out.tempPath);
    }
    if (fd < 0) {
        std::string reason = cannot + std::strerror(errno);
        out.tempPath.clear();
        return reason;
    }
    out.fd = fd;
    if (kind == OutputKind::Wav && out.tempPath.empty() && lseek(fd, 0, SEEK_CUR) < 0) {
        // libsndfile cannot stream a WAV: it goes back to the header to give the sizes.
        out.streamed = true;
        const std::string header = streamedWavHeader(rate);
        if (writeAll(fd, header.data(), header.size())) return {};
        std::string reason = cannot + std::strerror(errno);
        output_Abandon(out);
        return reason;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = soundFormat(kind);
    // libsndfile keeps the reason an open failed in one place for all threads.
    static std::mutex opening;
    std::unique_lock<std::mutex> hold(opening);
    SNDFILE* sound = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!sound) {
        std::string reason = cannot + sf_strerror(nullptr);
        hold.unlock();
        output_Abandon(out);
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
        if (std::fwrite(frames, 1, bytes, stdout) != bytes) return output_StdoutFailed();
        return {};
    }
    if (out.streamed) {
        if (!writeAll(out.fd, frames, static_cast<size_t>(count) * 4))
            return "cannot write " + out.finalPath + ": " + std::strerror(errno);
        return {};
    }
    SNDFILE* sound = static_cast<SNDFILE*>(out.sound);
    if (sf_writef_short(sound, frames, count) != count)
        return "cannot write " + out.finalPath + ": " + sf_strerror(sound);
    return {};
}

std::string output_Commit(OutputFile& out) {
    if (out.kind == OutputKind::Raw) {
        if (std::fflush(stdout) != 0) return output_StdoutFailed();
        return {};
    }
    SNDFILE* sound = static_cast<SNDFILE*>(out.sound);
    out.sound = nullptr;
    if (sound) {
        if (!out.tempPath.empty()) sf_write_sync(sound);
        if (sf_close(sound) != 0) {
            output_Abandon(out);
            return "cannot write " + out.finalPath;
        }
    }
    const int fd = out.fd;
    out.fd = -1;
    if (close(fd) != 0) {
        std::string reason = "cannot write " + out.finalPath + ": " + std::strerror(errno);
        output_Abandon(out);
        return reason;
    }
    if (out.tempPath.empty()) return {};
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
    if (out.fd >= 0) close(out.fd);
    out.fd = -1;
    if (!out.tempPath.empty()) std::remove(out.tempPath.c_str());
    out.tempPath.clear();
}

void output_GuardStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // Opened read-only, the lowest free descriptor (this one) fails every write with EBADF.
        int got = open("/dev/null", O_RDONLY);
        if (got >= 0 && got != fd) close(got);
    }
}

// Why standard output first failed, kept for the one report at the end
// unless the command has reported it already.
static std::string stdoutProblem;
static bool stdoutReported = false;

std::string output_StdoutFailed() {
    std::string reason = std::string("cannot write standard output: ") + std::strerror(errno);
    if (stdoutProblem.empty()) stdoutProblem = reason;
    stdoutReported = true;
    return reason;
}

std::string output_FlushStdout() {
    if (stdoutProblem.empty() && std::fflush(stdout) != 0)
        stdoutProblem = std::string("cannot write standard output: ") + std::strerror(errno);
    return stdoutProblem;
}

std::string output_CloseStdout() {
    const bool failed = std::ferror(stdout) != 0;
    errno = 0;
    if (!output_FlushStdout().empty() || failed) {
        std::fclose(stdout);
        if (stdoutReported) return {};
        return stdoutProblem.empty() ? "cannot write standard output: " + std::string(std::strerror(EIO)) : stdoutProblem;
    }
    if (std::fclose(stdout) != 0) return std::string("cannot write standard output: ") + std::strerror(errno);
    return {};
}
