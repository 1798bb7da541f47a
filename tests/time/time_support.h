/* SPDX-License-Identifier: MIT */
// Shared pieces of the time tests: the test tunes, players that close
// themselves, and renders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "velmo/velmo.h"

using Pcm = std::vector<int16_t>;
using Bytes = std::vector<uint8_t>;

constexpr int64_t kFramesPerSecond = 44100;
// A player period in ms: 312 scanlines of 114 machine cycles (78 for type S
// without FASTPLAY) at 1773447 cycles a second.
constexpr double kPeriodMs = 312.0 * 114 * 1000 / 1773447;
constexpr double kTypeSPeriodMs = 78.0 * 114 * 1000 / 1773447;

inline std::string timeFixture(const char* name) { return std::string(VELMO_TIME_FIXTURES) + "/" + name + ".qem"; }
inline std::string bundledTune(const char* name) { return std::string(VELMO_TUNES_DIR) + "/" + name; }

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tune's bytes with more header lines after its "QEM" line.
inline Bytes withLines(const std::string& path, const std::string& lines) {
    Bytes bytes = readBytes(path);
    const std::string text = lines;
    bytes.insert(bytes.begin() + 5, text.begin(), text.end());  // after "QEM\r\n"
    return bytes;
}

struct PlayerCloser {
    void operator()(velmo_player* p) const { velmo_close(p); }
};
using Player = std::unique_ptr<velmo_player, PlayerCloser>;

inline Player openPath(const std::string& path) {
    velmo_status status = VELMO_ERROR_ARGUMENT;
    Player p(velmo_open_file(path.c_str(), &status));
    EXPECT_EQ(status, VELMO_OK) << path << ": " << velmo_status_text(status);
    return p;
}

inline Player openBytes(const Bytes& bytes) {
    velmo_status status = VELMO_ERROR_ARGUMENT;
    Player p(velmo_open_memory(bytes.data(), bytes.size(), &status));
    EXPECT_EQ(status, VELMO_OK) << velmo_status_text(status);
    return p;
}

// Opened, with the song started as a client starts it.
inline Player openSong(const std::string& path, int song) {
    Player p = openPath(path);
    if (p) {
        EXPECT_EQ(velmo_select_song(p.get(), song), VELMO_OK);
    }
    return p;
}

// `frames` frames in calls of at most `block` frames.
inline Pcm renderFrames(velmo_player* p, int64_t frames, int64_t block = 735) {
    Pcm out(size_t(2 * frames), 0x5555);
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min(block, frames - done);
        EXPECT_EQ(velmo_render(p, out.data() + 2 * done, size_t(n)), size_t(n));
        done += n;
    }
    return out;
}

inline int64_t msToFrames(int64_t ms) { return (ms * 441 + 5) / 10; }

// The first frame at which two renders differ, or -1.
inline long firstDifference(const Pcm& a, const Pcm& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<long>(i / 2);
    return a.size() == b.size() ? -1 : static_cast<long>(n / 2);
}

inline bool anyMoves(const Pcm& pcm) {
    for (size_t i = 2; i < pcm.size(); ++i)
        if (pcm[i] != pcm[i % 2]) return true;
    return false;
}
