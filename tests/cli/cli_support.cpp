// SPDX-License-Identifier: MIT
#include "cli_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "plugin/velmo_plugin.h"

// Starts the velmo binary in child processes and hands tests its exit status and output, along
// with reference samples to compare with. The command-line launchers fork, rewire descriptors,
// exec, then turn the wait status into one number: an exit code as it is, a signal as 128 plus its
// number, so SIGKILL (9) gives 137. Captured output goes through files in a TempDir, terminal
// output through a pseudo-terminal that is drained before the wait. Reference samples come from
// the plug-in, run in a forked child, or from the library, called in this process.
static int decodeStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The pointers borrow from args, so args must outlive the result. The closing null is what execv
// uses to find the end of the list.
static std::vector<char*> argvFor(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VELMO_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

RunResult runVelmoWith(const std::vector<std::string>& args, const RunSetup& setup) {
    // Capturing into files means there is no pipe to drain: velmo can write any amount while the
    // parent just waits. The folder is removed after the return value has been built from its
    // files.
    TempDir capture;
    std::string outPath = capture / "out", errPath = capture / "err";
    std::vector<char*> argv = argvFor(args);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(err, 2);
        if (setup.stdoutKind == RunSetup::Stdout::Closed) {
            // Closed last, because open takes the lowest free number: closed earlier, descriptor 1
            // would go to /dev/null or the error file.
            close(1);
        } else {
            const bool captured = setup.stdoutKind == RunSetup::Stdout::Captured;
            int out = captured ? open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                               : open(setup.stdoutPath.c_str(), setup.stdoutFlags, 0644);
            // _exit rather than exit or return: the child is a copy of the test program and must
            // not flush its buffers or carry on with its tests. 126 marks an output that could not
            // be opened, 127 below a failed exec.
            if (out < 0) _exit(126);
            dup2(out, 1);
        }
        for (const auto& [name, value] : setup.env) setenv(name.c_str(), value.c_str(), 1);
        // The child stops itself with its process id fixed and velmo not yet running, so
        // beforeStart can prepare something that depends on that id.
        if (setup.beforeStart) raise(SIGSTOP);
        execv(VELMO_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    if (setup.beforeStart) {
        // WUNTRACED makes this return when the child stops. Without it the parent would wait for
        // an exit while the child waits for SIGCONT.
        waitpid(pid, &status, WUNTRACED);
        setup.beforeStart(pid);
        kill(pid, SIGCONT);
    }
    if (setup.timeoutSeconds <= 0) {
        waitpid(pid, &status, 0);
    } else {
        // Polls every 10 ms, so 100 polls make a second: a limit of 2 kills at poll 200, and the
        // result is 137. The blocking waitpid after the kill collects the child and its real
        // status.
        for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
            if (waited == setup.timeoutSeconds * 100) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(10000);
        }
    }
    // With standard output closed or sent to another file, the capture file was never made and out
    // is empty.
    return {decodeStatus(status), readFile(outPath), readFile(errPath)};
}

RunResult runVelmo(const std::vector<std::string>& args, const Env& env) {
    RunSetup setup;
    setup.env = env;
    return runVelmoWith(args, setup);
}

RunResult runVelmoOnTerminal(const std::vector<std::string>& args, const Env& env) {
    std::vector<char*> argv = argvFor(args);
    int master = -1, slave = -1;
    // -1 cannot come from decodeStatus, so it tells a missing terminal apart from any result of
    // velmo.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {-1, {}, {}};
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(slave, 2);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        execv(VELMO_BINARY, argv.data());
        _exit(127);
    }
    // The parent must give up its copy of the slave side, or the read below would not end once
    // velmo has exited.
    close(slave);
    std::string shown;
    char buffer[4096];
    // Read before waiting, since velmo would block on a full terminal buffer. When the last slave
    // descriptor closes, read gives 0 or an error, and both end the loop.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return {decodeStatus(status), {}, shown};
}

TempDir::TempDir() {
    std::string pattern = "/tmp/velmo-cli-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable,
    // null-terminated copy. If it fails, path stays empty and the destructor does nothing.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path = mkdtemp(name.data()) ? name.data() : "";
}

TempDir::~TempDir() {
    if (path.empty()) return;
    // Removes plain files and links directly inside. A test that makes subfolders has to remove
    // them first, or rmdir fails.
    for (const std::string& name : list()) unlink((*this / name).c_str());
    rmdir(path.c_str());
}

std::vector<std::string> TempDir::list() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives names in no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string fixture(const std::string& name) { return std::string(FIXTURE_DIR) + "/" + name; }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

void copyFile(const std::string& from, const std::string& to) { writeFile(to, readFile(from)); }

bool fileExists(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a missing file counts as not existing.
    return stat(path.c_str(), &st) == 0;
}

Sound readSound(const std::string& path) {
    Sound sound;
    // libsndfile wants the format field zero when opening for reading, hence the braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return sound;
    sound.sampleRate = info.samplerate;
    sound.channels = info.channels;
    // Read to the end: a file written as a stream may not say how long it is.
    std::vector<int16_t> block(4096 * static_cast<size_t>(info.channels));
    // Counts are in frames: got frames hold got * channels values, so a short last block adds just
    // what was read.
    for (sf_count_t got; (got = sf_readf_short(file, block.data(), 4096)) > 0;)
        sound.samples.insert(sound.samples.end(), block.begin(), block.begin() + got * info.channels);
    sf_close(file);
    return sound;
}

// Low byte first: 0x34 0x12 becomes 0x1234 and 0xFF 0xFF becomes -1. The casts to uint8_t keep a
// low byte of 0x80 or more from spreading its sign into the high byte. An odd last byte is
// dropped.
std::vector<int16_t> bytesToSamples(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return samples;
}

std::vector<int16_t> pluginPcm(const std::string& path, int song, int64_t frames) {
    // Rendered in a child that loads velmo.so afresh, as a host does, and
    // reaches it only through its module record.
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        void* library = dlopen(VELMO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        auto entry = library ? reinterpret_cast<VelmoGetModuleEntry>(dlsym(library, "kmp_GetTestModule")) : nullptr;
        const ModuleRecord* module = entry ? entry() : nullptr;
        if (!module) _exit(1);
        SoundFormat format{};
        VelmoHandle handle = module->open(path.c_str(), &format);
        if (!handle) _exit(1);
        // A song is chosen by position, 1000 per song: song 2 is position 2000. Song 0 stays where
        // open left it.
        if (song > 0) module->setPosition(handle, static_cast<uint32_t>(song) * 1000u);
        // The host's usual block size; the stream does not depend on it.
        std::vector<int16_t> block(10584 / 2);
        for (int64_t done = 0; done < frames;) {
            // A frame is 4 bytes, so a block is at most 2646 frames: 8820 frames take three full
            // blocks and one of 882.
            int64_t n = std::min<int64_t>(10584 / 4, frames - done);
            module->render(handle, block.data(), static_cast<uint32_t>(n * 4));
            const char* p = reinterpret_cast<const char*>(block.data());
            // A pipe may accept part of a block, so the rest is offered again until all of it is
            // gone.
            for (size_t left = static_cast<size_t>(n) * 4; left > 0;) {
                ssize_t w = write(fds[1], p, left);
                if (w <= 0) _exit(1);
                p += w;
                left -= static_cast<size_t>(w);
            }
            done += n;
        }
        module->close(handle);
        _exit(0);
    }
    // While the parent holds the write end, its read loop would never see the end of the data.
    close(fds[1]);
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that failed midway gives no samples at all, so a partial render cannot pass for a
    // short one.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return bytesToSamples(bytes);
}

std::vector<int16_t> libraryPcm(const std::string& path, int song, const velmo_play_options& options,
                                velmo_output_stage stage, int64_t startMs) {
    std::vector<int16_t> pcm;
    velmo_player* player = velmo_open_file(path.c_str(), nullptr);
    if (!player) return pcm;
    // The stage is set before the song starts and the seek follows it. If a step fails, rendering
    // is skipped and the result is empty, but the player is still closed.
    if (velmo_set_output_stage(player, stage) == VELMO_OK && velmo_play_song(player, song, &options) == VELMO_OK &&
        (startMs == 0 || velmo_seek(player, startMs) == VELMO_OK)) {
        constexpr size_t kBlock = 1000;
        int16_t block[2 * kBlock];
        // Runs until velmo_render returns 0, so the options must let the song end.
        for (size_t n; (n = velmo_render(player, block, kBlock)) > 0;) pcm.insert(pcm.end(), block, block + 2 * n);
    }
    velmo_close(player);
    return pcm;
}

bool anyNonZero(const std::vector<int16_t>& samples) {
    return std::any_of(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
}

std::vector<int16_t> renderPcm(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"render"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"-o", "-"});
    RunResult r = runVelmo(all);
    // EXPECT, not ASSERT, because the function returns a value: after a failure the caller still
    // gets whatever was written.
    EXPECT_EQ(r.status, 0) << r.err;
    return bytesToSamples(r.out);
}
