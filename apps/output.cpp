// SPDX-License-Identifier: MIT
#include "output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sndfile.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>

static int soundFormat(const OutputFormat& format) {
    const int pcm = format.bits == SampleBits::S24 ? SF_FORMAT_PCM_24
                    : format.bits == SampleBits::F32 ? SF_FORMAT_FLOAT
                                                     : SF_FORMAT_PCM_16;
    switch (format.kind) {
        case OutputKind::Wav: return SF_FORMAT_WAV | pcm;
        case OutputKind::Flac: return SF_FORMAT_FLAC | pcm;
        case OutputKind::Ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case OutputKind::Opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        case OutputKind::Mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        case OutputKind::Raw: break;
    }
    return 0;
}

// The kinds by their --type word, which is also their extension.
struct KindName {
    OutputKind kind;
    const char* word;
    const char* shown;  // in messages
};
constexpr KindName kKinds[] = {{OutputKind::Wav, "wav", "WAV"},
                               {OutputKind::Flac, "flac", "FLAC"},
                               {OutputKind::Ogg, "ogg", "Ogg Vorbis"},
                               {OutputKind::Opus, "opus", "Opus"},
                               {OutputKind::Mp3, "mp3", "MP3"}};

static std::string lowerExtension(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext;
}

bool output_KindNamed(const std::string& word, OutputKind& kind) {
    for (const KindName& k : kKinds)
        if (word == k.word) return kind = k.kind, true;
    return false;
}

bool output_KindFor(const std::string& name, OutputKind& kind) {
    if (name == "-") return kind = OutputKind::Raw, true;
    const std::string ext = lowerExtension(name);
    return !ext.empty() && output_KindNamed(ext.substr(1), kind);
}

std::string output_Extension(OutputKind kind) {
    for (const KindName& k : kKinds)
        if (k.kind == kind) return std::string(".") + k.word;
    return {};
}

std::string output_Unsupported(const OutputFormat& format, int rate) {
    if (format.kind == OutputKind::Raw) return {};
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = soundFormat(format);
    if (sf_format_check(&info)) return {};
    const char* shown = "that format";
    for (const KindName& k : kKinds)
        if (k.kind == format.kind) shown = k.shown;
    return std::string("this build of libsndfile cannot write ") + shown + " files";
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

bool output_Taken(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) return true;  // a link to nothing is still a name
    return S_ISREG(st.st_mode);
}

static bool isInput(const struct stat& st, const std::vector<FileId>& inputs) {
    for (const FileId& id : inputs)
        if (id.device == st.st_dev && id.inode == st.st_ino) return true;
    return false;
}

std::string output_Refusal(const std::string& path, const std::vector<FileId>& inputs, bool replace) {
    const std::string cannot = "cannot write " + path + ": ";
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && isInput(st, inputs)) return cannot + "it is an input of this command";
    // Like cp without -f, a file nobody may write is left alone, even by root.
    if (exists && S_ISREG(st.st_mode) && ((st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0))
        return cannot + "it is read-only";
    if (exists && S_ISDIR(st.st_mode)) return cannot + std::strerror(EISDIR);
    if (!replace && output_Taken(path)) return cannot + "it exists; use -y to replace it";
    struct stat link;
    if (!exists && lstat(path.c_str(), &link) == 0) return cannot + "it is a link to a file that does not exist";
    return {};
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
static std::string streamedWavHeader(int rate, SampleBits bits) {
    std::string h;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h += static_cast<char>(v >> (8 * i) & 0xFF); };
    auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) h += static_cast<char>(v >> (8 * i) & 0xFF); };
    const uint16_t bytes = bits == SampleBits::S16 ? 2 : bits == SampleBits::S24 ? 3 : 4;
    h += "RIFF";
    u32(0xFFFFFFFF);
    h += "WAVEfmt ";
    u32(16);
    u16(bits == SampleBits::F32 ? 3 : 1);  // IEEE float, else PCM
    u16(2);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 2 * bytes);
    u16(static_cast<uint16_t>(2 * bytes));
    u16(static_cast<uint16_t>(8 * bytes));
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

// libsndfile writes a seekable output through these, so that the reason of
// every failed write (a full disk) is kept: some encoders lose it, or even
// drop the failure of their last pages when the file is closed.
static sf_count_t ioLength(void* user) {
    struct stat st;
    return fstat(static_cast<OutputFile*>(user)->fd, &st) == 0 ? st.st_size : -1;
}
static sf_count_t ioSeek(sf_count_t offset, int whence, void* user) {
    return lseek(static_cast<OutputFile*>(user)->fd, offset, whence);
}
static sf_count_t ioRead(void* data, sf_count_t count, void* user) {
    const ssize_t n = read(static_cast<OutputFile*>(user)->fd, data, static_cast<size_t>(count));
    return n < 0 ? 0 : n;
}
static sf_count_t ioWrite(const void* data, sf_count_t count, void* user) {
    OutputFile& out = *static_cast<OutputFile*>(user);
    if (out.writeError != 0) return 0;
    if (writeAll(out.fd, data, static_cast<size_t>(count))) return count;
    out.writeError = errno != 0 ? errno : EIO;
    return 0;
}
static sf_count_t ioTell(void* user) { return lseek(static_cast<OutputFile*>(user)->fd, 0, SEEK_CUR); }

// Why writing the sound file failed: the system's reason when a write met one.
static std::string soundProblem(const OutputFile& out, SNDFILE* sound) {
    const std::string cannot = "cannot write " + out.finalPath + ": ";
    if (out.writeError != 0) return cannot + std::strerror(out.writeError);
    return cannot + sf_strerror(sound);
}

static std::string openOutput(OutputFile& out, const std::string& path, const OutputFormat& format, int rate,
                              const std::vector<FileId>& inputs, bool replace) {
    out = OutputFile{};
    out.format = format;
    out.finalPath = path;
    out.targetPath = path;
    out.replace = replace;
    const std::string cannot = "cannot write " + (path == "-" ? std::string("standard output") : path) + ": ";
    struct stat st;
    if (path == "-") {
        if (fstat(STDOUT_FILENO, &st) == 0 && isInput(st, inputs)) return cannot + "it is an input of this command";
        if (format.kind == OutputKind::Raw) return {};
        // A WAV on standard output, for a pipe: a header for a stream of unknown length.
        out.fd = STDOUT_FILENO;
        out.ownFd = false;
        out.streamed = true;
        const std::string header = streamedWavHeader(rate, format.bits);
        if (writeAll(out.fd, header.data(), header.size())) return {};
        out.fd = -1;
        return output_StdoutFailed();
    }
    const std::string refused = output_Refusal(path, inputs, replace);
    if (!refused.empty()) return refused;
    const bool exists = stat(path.c_str(), &st) == 0;
    struct stat link;
    const bool linked = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (linked) {
        // Written through: the file the link names gets the sound, the link stays as it is.
        char* resolved = realpath(path.c_str(), nullptr);
        if (!resolved) return cannot + std::strerror(errno);
        out.targetPath = resolved;
        std::free(resolved);
    }
    int fd;
    if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO or a device is written into as it is: a file renamed over it would replace it.
        fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } else {
        // The temporary file sits beside the final one so that the rename cannot cross file systems.
        fd = createTemp(out.targetPath, out.tempPath);
    }
    if (fd < 0) {
        std::string reason = cannot + std::strerror(errno);
        out.tempPath.clear();
        return reason;
    }
    out.fd = fd;
    const bool seekable = lseek(fd, 0, SEEK_CUR) >= 0;
    if (format.kind == OutputKind::Wav && out.tempPath.empty() && !seekable) {
        // libsndfile cannot stream a WAV: it goes back to the header to give the sizes.
        out.streamed = true;
        const std::string header = streamedWavHeader(rate, format.bits);
        if (writeAll(fd, header.data(), header.size())) return {};
        std::string reason = cannot + std::strerror(errno);
        output_Abandon(out);
        return reason;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = soundFormat(format);
    // libsndfile keeps the reason an open failed in one place for all threads.
    static std::mutex opening;
    std::unique_lock<std::mutex> hold(opening);
    static SF_VIRTUAL_IO io{ioLength, ioSeek, ioRead, ioWrite, ioTell};
    SNDFILE* sound = seekable ? sf_open_virtual(&io, SFM_WRITE, &info, &out) : sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!sound) {
        std::string reason = out.writeError != 0 ? cannot + std::strerror(out.writeError) : cannot + sf_strerror(nullptr);
        hold.unlock();
        output_Abandon(out);
        return reason;
    }
    hold.unlock();
    out.sound = sound;
    // Floats beyond full scale are clipped in integer files, not wrapped round.
    sf_command(sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (format.quality >= 0) {
        // libsndfile's level runs the other way: 0 is the best, 1 the smallest.
        double level = 1.0 - format.quality / 10.0;
        sf_command(sound, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    return {};
}

// Memory that runs out half-way through the opening (a reason's text, the
// encoder's set-up) leaves no temporary file behind.
std::string output_Open(OutputFile& out, const std::string& path, const OutputFormat& format, int rate,
                        const std::vector<FileId>& inputs, bool replace) {
    try {
        return openOutput(out, path, format, rate, inputs, replace);
    } catch (...) {
        output_Abandon(out);
        throw;
    }
}

// A sample in [-1, 1] as the signed 24-bit integer a WAV holds, little-endian.
static void put24(char* at, float sample) {
    long v = std::lrint(static_cast<double>(sample) * 8388608.0);
    v = v < -8388608 ? -8388608 : v > 8388607 ? 8388607 : v;
    for (int i = 0; i < 3; ++i) at[i] = static_cast<char>(static_cast<unsigned long>(v) >> (8 * i) & 0xFF);
}

static std::string writeStream(OutputFile& out, const void* data, size_t bytes) {
    if (writeAll(out.fd, data, bytes)) return {};
    if (!out.ownFd) return output_StdoutFailed();
    return "cannot write " + out.finalPath + ": " + std::strerror(errno);
}

std::string output_WriteFloat(OutputFile& out, const float* frames, int32_t count) {
    if (count <= 0) return {};
    const size_t samples = 2 * static_cast<size_t>(count);
    if (out.format.kind == OutputKind::Raw) {
        if (std::fwrite(frames, sizeof(float), samples, stdout) != samples) return output_StdoutFailed();
        return {};
    }
    if (out.streamed) {
        if (out.format.bits == SampleBits::F32) return writeStream(out, frames, samples * sizeof(float));
        std::vector<char> packed(samples * 3);
        for (size_t i = 0; i < samples; ++i) put24(&packed[3 * i], frames[i]);
        return writeStream(out, packed.data(), packed.size());
    }
    SNDFILE* sound = static_cast<SNDFILE*>(out.sound);
    if (sf_writef_float(sound, frames, count) != count || sf_error(sound) != SF_ERR_NO_ERROR) return soundProblem(out, sound);
    return {};
}

std::string output_Write(OutputFile& out, const int16_t* frames, int32_t count) {
    if (count <= 0) return {};
    if (out.format.kind == OutputKind::Raw) {
        // s16le: the samples are already in the machine's little-endian order.
        size_t bytes = static_cast<size_t>(count) * 4;
        if (std::fwrite(frames, 1, bytes, stdout) != bytes) return output_StdoutFailed();
        return {};
    }
    if (out.streamed) return writeStream(out, frames, static_cast<size_t>(count) * 4);
    SNDFILE* sound = static_cast<SNDFILE*>(out.sound);
    // libsndfile may count the frames as written when its encoder failed to
    // start (FLAC without memory): its error state says so.
    if (sf_writef_short(sound, frames, count) != count || sf_error(sound) != SF_ERR_NO_ERROR)
        return soundProblem(out, sound);
    return {};
}

// Gives the temporary file the final name; unless replacing is allowed, only
// while no file has that name (one may have appeared since the render began).
static int moveIntoPlace(const OutputFile& out) {
    if (out.replace) return std::rename(out.tempPath.c_str(), out.targetPath.c_str());
    if (renameat2(AT_FDCWD, out.tempPath.c_str(), AT_FDCWD, out.targetPath.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without that rename: a new link fails on an existing name just the same.
    if (link(out.tempPath.c_str(), out.targetPath.c_str()) != 0) return -1;
    unlink(out.tempPath.c_str());
    return 0;
}

std::string output_Commit(OutputFile& out) {
    if (out.format.kind == OutputKind::Raw) {
        if (std::fflush(stdout) != 0) return output_StdoutFailed();
        return {};
    }
    SNDFILE* sound = static_cast<SNDFILE*>(out.sound);
    out.sound = nullptr;
    if (sound) {
        if (!out.tempPath.empty()) sf_write_sync(sound);
        const int closed = sf_close(sound);
        if (closed != 0 || out.writeError != 0) {
            std::string reason = out.writeError != 0 ? soundProblem(out, nullptr)
                                                     : "cannot write " + out.finalPath + ": " + sf_error_number(closed);
            output_Abandon(out);
            return reason;
        }
    }
    const int fd = out.fd;
    out.fd = -1;
    if (!out.ownFd) return {};
    if (close(fd) != 0) {
        std::string reason = "cannot write " + out.finalPath + ": " + std::strerror(errno);
        output_Abandon(out);
        return reason;
    }
    if (out.tempPath.empty()) return {};
    if (moveIntoPlace(out) != 0) {
        std::string reason = "cannot write " + out.finalPath + ": " +
                             (errno == EEXIST ? std::string("it exists; use -y to replace it") : std::strerror(errno));
        output_Abandon(out);
        return reason;
    }
    out.tempPath.clear();
    return {};
}

void output_Abandon(OutputFile& out) {
    if (out.sound) sf_close(static_cast<SNDFILE*>(out.sound));
    out.sound = nullptr;
    if (out.fd >= 0 && out.ownFd) close(out.fd);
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
