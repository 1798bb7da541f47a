// SPDX-License-Identifier: MIT
#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Process-wide table of what was read, keyed by the name exactly as given, so two spellings of one
// file are two entries. The lock guards the map alone; the entries are const and are read without
// it once input_Read has returned them.
struct Cache {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const InputBytes>> entries;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

std::string tooLarge() { return "larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB: not a tune"; }

// Reads the descriptor to its end. Empty on success, else why not.
std::string readAll(int fd, std::vector<uint8_t>& bytes) {
    struct stat st;
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        // A regular file tells its size beforehand, so one that is too large is refused before
        // anything is read. Pipes and growing files are caught in the loop below.
        if (static_cast<uint64_t>(st.st_size) > kMaxInputBytes) return tooLarge();
        bytes.reserve(static_cast<size_t>(st.st_size));
    }
    uint8_t block[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        // Checked before the append, so bytes never exceeds the limit; exactly kMaxInputBytes
        // still passes.
        if (bytes.size() + static_cast<size_t>(n) > kMaxInputBytes) return tooLarge();
        bytes.insert(bytes.end(), block, block + n);
    }
}

std::shared_ptr<const InputBytes> load(const std::string& path) {
    auto input = std::make_shared<InputBytes>();
    if (path == "-") {
        if (isatty(STDIN_FILENO))
            input->problem = "is a terminal; pipe a tune into it or redirect one";
        else
            input->problem = readAll(STDIN_FILENO, input->bytes);
    } else {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            input->problem = std::strerror(errno);
        } else {
            input->problem = readAll(fd, input->bytes);
            close(fd);
        }
    }
    // A read that failed half-way leaves no partial tune: a result with a problem has no bytes.
    if (!input->problem.empty()) input->bytes = {};
    return input;
}

// True for an input that gives its bytes once: standard input, a pipe, a FIFO.
bool readOnce(const std::string& path) {
    if (path == "-") return true;
    struct stat st;
    // A name that cannot be looked up counts as read-once, so input_Release keeps its entry.
    return stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
}

}  // namespace

std::shared_ptr<const InputBytes> input_Read(const std::string& path) {
    Cache& c = cache();
    // Read under the lock: a name asked for by two threads at once is read
    // once all the same, which matters for a pipe.
    std::lock_guard<std::mutex> hold(c.lock);
    // A new name gets a null entry here. Failures are stored too, so a missing file is not tried
    // again until it is released.
    std::shared_ptr<const InputBytes>& entry = c.entries[path];
    if (!entry) entry = load(path);
    return entry;
}

void input_Release(const std::string& path) {
    if (readOnce(path)) return;
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    // This drops the cache's reference only; a caller still holding the pointer keeps its bytes.
    c.entries.erase(path);
}

std::string input_Name(const std::string& path) { return path == "-" ? "standard input" : path; }

velmo_info* input_ReadInfo(const std::string& path, velmo_status* status) {
    const std::shared_ptr<const InputBytes> input = input_Read(path);
    if (!input->problem.empty()) {
        if (status) *status = VELMO_ERROR_CANNOT_OPEN;
        return nullptr;
    }
    return velmo_read_info_memory(input->bytes.data(), input->bytes.size(), status);
}
