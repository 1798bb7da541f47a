/* SPDX-License-Identifier: MIT */
// Shared pieces of the C API tests: small QEM tunes built in memory, players
// that close themselves, rendering helpers, and running the PCM tool in a
// fresh process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tune/qem_bytes.h"
#include "velmo/velmo.h"

using Pcm = std::vector<int16_t>;

constexpr size_t kFramesPerSecond = 44100;

// ---- QEM files in memory ---------------------------------------------------

// "QEM" and the header lines, each ended by CR LF.
inline Bytes headerOf(std::initializer_list<std::string> lines) {
    std::string text = "QEM\r\n";
    for (const auto& line : lines) text += line + "\r\n";
    return bytesOf(text);
}

// The routines of the small test tunes.
namespace code {

// INIT $2000: RTS.
inline const Bytes kInitReturn = {0x60};

// PLAYER $2010: a steady tone on channel 1 (LDA #$40 STA $D200 LDA #$AF
// STA $D201 RTS).
inline const Bytes kPlayerTone = {0xA9, 0x40, 0x8D, 0x00, 0xD2, 0xA9, 0xAF, 0x8D, 0x01, 0xD2, 0x60};

// INIT $2000: keeps the song number at $80 and clears the frame counter $81
// (STA $80 LDA #0 STA $81 RTS).
inline const Bytes kInitKeepSong = {0x85, 0x80, 0xA9, 0x00, 0x85, 0x81, 0x60};

// PLAYER $2010: channel 1 sweeps from a pitch that depends on the song, and
// channel 2 plays noise at a song-dependent pitch.
//   INC $81 / LDA $81 / AND #$3F / CLC / ADC $80 / ASL A / STA $D200
//   LDA #$AA / STA $D201 / LDA $80 / ASL A / ASL A / ASL A / ADC #$30
//   STA $D202 / LDA #$86 / STA $D203 / RTS
inline const Bytes kPlayerSweep = {0xE6, 0x81, 0xA5, 0x81, 0x29, 0x3F, 0x18, 0x65, 0x80, 0x0A, 0x8D, 0x00,
                                   0xD2, 0xA9, 0xAA, 0x8D, 0x01, 0xD2, 0xA5, 0x80, 0x0A, 0x0A, 0x0A, 0x69,
                                   0x30, 0x8D, 0x02, 0xD2, 0xA9, 0x86, 0x8D, 0x03, 0xD2, 0x60};

// PLAYER $2010 for two chips: a rising tone on the left chip, 17-bit noise on
// the right one.
//   INC $82 / LDA $82 / STA $D200 / LDA #$A8 / STA $D201
//   LDA #$30 / STA $D210 / LDA #$8F / STA $D211 / RTS
inline const Bytes kPlayerStereo = {0xE6, 0x82, 0xA5, 0x82, 0x8D, 0x00, 0xD2, 0xA9, 0xA8, 0x8D, 0x01,
                                    0xD2, 0xA9, 0x30, 0x8D, 0x10, 0xD2, 0xA9, 0x8F, 0x8D, 0x11, 0xD2, 0x60};

}  // namespace code

// The binary part: the marker, then INIT at $2000 and PLAYER at $2010.
inline Bytes binaryOf(const Bytes& init, const Bytes& player) {
    return kMarker + segmentOf(0x2000, static_cast<uint16_t>(0x2000 + init.size() - 1), init) +
           segmentOf(0x2010, static_cast<uint16_t>(0x2010 + player.size() - 1), player);
}

// The smallest playable tune: TYPE B, INIT $2000 returns, PLAYER $2010 sets a tone.
inline Bytes toneTune() {
    return headerOf({"TYPE B", "INIT 2000", "PLAYER 2010"}) + binaryOf(code::kInitReturn, code::kPlayerTone);
}

// Three songs that sound different, starting with song 2 by default.
inline Bytes songsTune() {
    return headerOf({"TYPE B", "INIT 2000", "PLAYER 2010", "SONGS 3", "DEFSONG 2", "NAME Sweeps"}) +
           binaryOf(code::kInitKeepSong, code::kPlayerSweep);
}

// INIT $2000 counts its calls at $80 (INC $80 RTS); PLAYER $2010 plays a
// tone whose pitch is that count (LDA $80 STA $D200 LDA #$AF STA $D201 RTS):
// every song start that runs before a song shows in it.
inline Bytes countingTune() {
    return headerOf({"TYPE B", "INIT 2000", "PLAYER 2010", "SONGS 2"}) +
           binaryOf({0xE6, 0x80, 0x60}, {0xA5, 0x80, 0x8D, 0x00, 0xD2, 0xA9, 0xAF, 0x8D, 0x01, 0xD2, 0x60});
}

// Two chips, the player called twice per frame.
inline Bytes stereoTune() {
    return headerOf({"TYPE B", "INIT 2000", "PLAYER 2010", "STEREO", "FASTPLAY 156"}) +
           binaryOf(code::kInitReturn, code::kPlayerStereo);
}

// ---- bundled tunes ---------------------------------------------------------

inline std::string bundledTune(const char* name) { return std::string(VELMO_TUNES_DIR) + "/" + name; }

inline Bytes readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A tune file written for a test; removed when the test program ends.
inline std::string writeTempTune(const std::string& name, const Bytes& bytes) {
    struct Written {
        std::vector<std::filesystem::path> paths;
        ~Written() {
            std::error_code ignored;
            for (const auto& p : paths) std::filesystem::remove(p, ignored);
        }
    };
    static Written written;
    auto path = std::filesystem::temp_directory_path() / ("velmo-api-" + name + "-" + std::to_string(::getpid()) + ".qem");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    written.paths.push_back(path);
    return path.string();
}

// ---- players ---------------------------------------------------------------

struct PlayerCloser {
    void operator()(velmo_player* p) const { velmo_close(p); }
};
using Player = std::unique_ptr<velmo_player, PlayerCloser>;

struct InfoFreer {
    void operator()(velmo_info* info) const { velmo_free_info(info); }
};
using OwnedInfo = std::unique_ptr<velmo_info, InfoFreer>;

inline Player openBytes(const Bytes& bytes) {
    velmo_status status = VELMO_ERROR_ARGUMENT;
    Player p(velmo_open_memory(bytes.data(), bytes.size(), &status));
    EXPECT_EQ(status, VELMO_OK) << velmo_status_text(status);
    EXPECT_NE(p, nullptr);
    return p;
}

inline Player openPath(const std::string& path) {
    velmo_status status = VELMO_ERROR_ARGUMENT;
    Player p(velmo_open_file(path.c_str(), &status));
    EXPECT_EQ(status, VELMO_OK) << path << ": " << velmo_status_text(status);
    EXPECT_NE(p, nullptr) << path;
    return p;
}

// Renders `frames` frames in calls of at most `block` frames each. Samples
// the renders leave alone read 0x5555.
inline Pcm renderFrames(velmo_player* p, size_t frames, size_t block = 735) {
    Pcm out(2 * frames, 0x5555);
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(block, frames - done);
        const size_t got = velmo_render(p, out.data() + 2 * done, n);
        EXPECT_EQ(got, n);
        if (got != n) break;
        done += n;
    }
    return out;
}

inline bool isSilent(const Pcm& pcm) {
    for (size_t i = 1; i < pcm.size(); ++i)
        if (pcm[i] != pcm[0]) return false;
    return true;
}

// FNV-1a over the samples' bytes: a short name for a long render in messages.
inline uint64_t hashOf(const Pcm& pcm) {
    uint64_t h = 0xcbf29ce484222325ull;
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    for (size_t i = 0; i < pcm.size() * sizeof(int16_t); ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

// The first frame at which two renders differ, or -1.
inline long firstDifference(const Pcm& a, const Pcm& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<long>(i / 2);
    return a.size() == b.size() ? -1 : static_cast<long>(n / 2);
}

// ---- the PCM tool in a fresh process ---------------------------------------

inline std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the PCM tool with the arguments and returns what it writes to its
// standard output, as samples. Fails the test when the tool fails.
inline Pcm runPcmTool(const std::vector<std::string>& args) {
    std::string command = shellQuoted(VELMO_PCM_TOOL);
    for (const auto& a : args) command += " " + shellQuoted(a);
    Pcm out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot start " << command;
        return out;
    }
    int16_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, sizeof(int16_t), 4096, pipe)) > 0) out.insert(out.end(), chunk, chunk + n);
    const int rc = ::pclose(pipe);
    EXPECT_EQ(rc, 0) << command;
    return out;
}
