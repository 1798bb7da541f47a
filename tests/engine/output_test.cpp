// SPDX-License-Identifier: MIT
// The whole engine end to end: every tune below is loaded, rendered through
// player_Render in blocks of several sizes (with song changes in between),
// and the PCM, the scanline count and the machine state it ends in are
// compared with recorded FNV-1a 64 hashes.
//
// The recorded values come from the engine as it stood when this test was
// added, whose processor, frame driver and chip had been checked cycle by
// cycle against their per-cycle references; they guard every later change
// to the engine's speed, which must leave the output byte for byte as it is.
//
// To regenerate the table after an intended change of behaviour, run
//     VELMO_PRINT_OUTPUT_TABLE=1 build/default/tests/engine/engine_tests
// and paste the printed rows into kExpected.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <iterator>
#include <string>
#include <vector>

#include <memory>

#include "machine/machine_state.h"
#include "player/player.h"

namespace {

// A render of `frames` frames `times` times, or (frames < 0) a start of song `times`.
struct Step {
    int32_t frames;
    int32_t times;
};
constexpr Step song(int32_t n) { return {-1, n}; }

struct Case {
    const char* name;
    const char* file;  // "b_base64k" is built; "@demo" is a bundled tune
    std::vector<const char*> header;  // replaces the file's header lines when given
    std::vector<Step> steps;
};

struct Expected {
    const char* name;
    uint64_t pcm;
    uint64_t state;
    int32_t scanlines;
};

const std::vector<Step> kPlain = {{735, 180}, {333, 100}, song(0), {1, 50}, {1000, 40}};

const std::vector<Case> kCases = {
    {"b_base64k", "b_base64k", {}, kPlain},
    {"b_joined", "b_joined", {}, kPlain},
    {"b_highpass15k", "b_highpass15k", {}, kPlain},
    {"b_noise9", "b_noise9", {}, kPlain},
    {"b_stereo", "b_stereo", {}, kPlain},
    {"c_tune", "c_tune", {}, kPlain},
    {"d_tune", "d_tune", {}, kPlain},
    {"s_tune", "s_tune", {}, kPlain},
    {"demo", "@demo", {}, {{735, 180}, song(1), {735, 180}, {441, 30}, song(0), {2000, 20}}},
    {"stereo", "@stereo", {}, kPlain},
    {"irq", "irq", {}, kPlain},
    {"typed", "typed", {}, kPlain},
    {"typed_init_returns", "typed", {"TYPE D", "INIT 2200", "PLAYER 2100"}, kPlain},
    {"types", "types", {}, kPlain},
    {"types_fastplay", "types", {"TYPE S", "INIT 2000", "PLAYER 2100", "FASTPLAY 100"}, kPlain},
    {"tone_fastplay_stereo", "tone", {"TYPE B", "INIT 2000", "PLAYER 2300", "FASTPLAY 156", "STEREO"}, kPlain},
    {"tone_halts_later", "tone", {"TYPE B", "INIT 2000", "PLAYER 2500"}, {{735, 60}}},
    {"tone_halts_a_while", "tone", {"TYPE B", "INIT 2000", "PLAYER 2600"}, kPlain},
    {"probe_wsync", "probe", {"TYPE B", "INIT 2000", "PLAYER 2300"}, kPlain},
    {"probe_type_d", "probe", {"TYPE D", "INIT 2000", "PLAYER 2200"}, kPlain},
    {"cycle_limit", "cycle_limit", {}, {{735, 60}}},
    {"idle_d", "idle", {}, kPlain},
    {"idle_s", "idle", {"TYPE S", "INIT 2000", "PLAYER 2100"}, kPlain},
    {"idle_d_no_irq", "idle", {"TYPE D", "INIT 2200", "PLAYER 2100"}, kPlain},
    {"idle_s_wsync_loop", "idle", {"TYPE S", "INIT 2300", "PLAYER 2100"}, kPlain},
    {"idle_d_fastplay_stereo", "idle", {"TYPE D", "INIT 2000", "PLAYER 2100", "FASTPLAY 200", "STEREO"}, kPlain},
    {"quiet_lines_d", "quiet_lines", {}, kPlain},
    {"quiet_lines_s", "quiet_lines", {"TYPE S", "INIT 2000", "PLAYER 2100"}, kPlain},
    {"quiet_lines_d_fastplay_stereo", "quiet_lines", {"TYPE D", "INIT 2000", "PLAYER 2100", "FASTPLAY 150", "STEREO"},
     kPlain},
    {"irqen_toggle_d", "irqen_toggle", {}, kPlain},
    {"irqen_toggle_s", "irqen_toggle", {"TYPE S", "INIT 2000", "PLAYER 2100"}, kPlain},
    {"irqen_toggle_d_stereo", "irqen_toggle", {"TYPE D", "INIT 2000", "PLAYER 2100", "STEREO"}, kPlain},
};

const Expected kExpected[] = {
    {"b_base64k", 0x0d5202d4c65f841dull, 0x7d709486a39cfbc0ull, 73008},
    {"b_joined", 0xc2ebe3d61aed6229ull, 0x2ad7db386a4d0dc6ull, 73008},
    {"b_highpass15k", 0x3264ba8a4eddebf9ull, 0xcd30337ee6c40265ull, 73008},
    {"b_noise9", 0x38bf3b99b97daa45ull, 0x189641c235b4d8f9ull, 73008},
    {"b_stereo", 0x5402225e48531704ull, 0xa39abb03c19fbedaull, 73008},
    {"c_tune", 0x69cce5b7c54d36e5ull, 0x2588028e5ec85a63ull, 73008},
    {"d_tune", 0x8e62e00badc01e91ull, 0x8089259db63ad30dull, 73008},
    {"s_tune", 0xe959d09aed0ffa05ull, 0x6804e959369c69e2ull, 72618},
    {"demo", 0xdc318fab2d592229ull, 0x007e82d5367b6eedull, 112632},
    {"stereo", 0x5bf34bb9d1f28e05ull, 0x14c618eecb611d03ull, 73008},
    {"irq", 0x626e66b2b057c0c5ull, 0x4c0ecb1f7cd86e06ull, 73008},
    {"typed", 0x626e66b2b057c0c5ull, 0x5de18eb15415f3ccull, 73008},
    {"typed_init_returns", 0x626e66b2b057c0c5ull, 0x8da1cf2c6442f39aull, 73008},
    {"types", 0x626e66b2b057c0c5ull, 0x5fb3ffe5c33342a0ull, 72618},
    {"types_fastplay", 0x626e66b2b057c0c5ull, 0xa8a6eacfd4f938bdull, 72700},
    {"tone_fastplay_stereo", 0x6383b086918c9aa0ull, 0x33be18ffeab5e8dbull, 72696},
    {"tone_halts_later", 0x2848bb9be909aa21ull, 0x7ef45eb2bc60b5b8ull, 624},
    {"tone_halts_a_while", 0xcb66facd14268a5dull, 0x656a7bd4bc0256baull, 73008},
    {"probe_wsync", 0x626e66b2b057c0c5ull, 0x30bb6fe4580de2a4ull, 73008},
    {"probe_type_d", 0x626e66b2b057c0c5ull, 0x80a5292deffcb918ull, 73008},
    {"cycle_limit", 0x453d2803758e4565ull, 0x9828cd4daf04425cull, 15600},
    {"idle_d", 0x2606662416058e51ull, 0x8d53a2b1d694d059ull, 73008},
    {"idle_s", 0xe840e3c4c5a42eedull, 0x24adea4ee1d2a15dull, 72618},
    {"idle_d_no_irq", 0x32dbeececc5dd7bdull, 0x2032a7f5530730b8ull, 73008},
    {"idle_s_wsync_loop", 0xacd050e3cbffeae9ull, 0x3a80b921d03ab1c8ull, 72618},
    {"idle_d_fastplay_stereo", 0xf38efbf1603bcf45ull, 0x9cd9f71b27429ab7ull, 72800},
    {"quiet_lines_d", 0xe2123a882d603081ull, 0x71f826e80aa227afull, 73137},
    {"quiet_lines_s", 0x6379f3ed0532a511ull, 0x9f04dba27a51df1cull, 72618},
    {"quiet_lines_d_fastplay_stereo", 0x5634a696ce059d3dull, 0x8afc38cf41740bb6ull, 72688},
    {"irqen_toggle_d", 0x393a735281f5a3a9ull, 0x42542be02666a7a1ull, 73008},
    {"irqen_toggle_s", 0x94cd4875435bfb05ull, 0x868d542514fa0507ull, 72618},
    {"irqen_toggle_d_stereo", 0xe9ced298e4feab4cull, 0xf47bb6d1f90dd9d7ull, 73008},
};

struct Fnv {
    uint64_t h = 0xcbf29ce484222325ull;
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    }
    template <typename T> void add(const T& v) { bytes(&v, sizeof v); }
};

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> tuneBytes(const Case& c) {
    const std::string path = c.file[0] == '@' ? std::string(VELMO_BUNDLED_TUNES) + "/" + (c.file + 1) + ".qem"
                                              : std::string(VELMO_ENGINE_TUNES) + "/" + c.file + ".qem";
    std::vector<uint8_t> file = readFile(path);
    if (c.header.empty() || file.empty()) return file;
    // The test tunes' headers are plain text: the first $FF starts the binary part.
    size_t binary = 0;
    while (binary < file.size() && file[binary] != 0xFF) ++binary;
    std::string text = "QEM\r\n";
    for (const char* line : c.header) text += std::string(line) + "\r\n";
    std::vector<uint8_t> out(text.begin(), text.end());
    out.insert(out.end(), file.begin() + long(binary), file.end());
    return out;
}

// Everything a period leaves behind that a later period or the listener can
// see, as the machine's state list names it. The 4- and 5-bit pattern
// positions are taken as phases: the engine may move an offset by whole
// pattern lengths whenever it likes.
struct StateHash {
    Fnv f;
    template <typename T> void observe(const T& v) { f.add(v); }
    void observeZero(uint8_t v) { f.add(uint8_t(v != 0)); }
    void observePhase(uint32_t offset, uint32_t cycle, uint32_t length) { f.add(uint32_t((offset + cycle) % length)); }
    void observeBytes(const void* p, size_t n) { f.bytes(p, n); }
    template <typename T> void keep(const T&) {}
    void keepBytes(const void*, size_t) {}
};

uint64_t stateHash(const Machine& m) {
    StateHash h;
    machine_VisitState(m, h);
    return h.f.h;
}

struct Result {
    uint64_t pcm;
    uint64_t state;
    int32_t scanlines;
};

// `plain` runs the case on the yardstick: the per-cycle chips and the frame
// driver one instruction at a time, without any of its fast paths.
// Every case starts from a machine as at power-on, so that it gives the
// same result alone or after any other.
std::unique_ptr<Machine> startCase(const Case& c, bool plain) {
    auto m = std::make_unique<Machine>();
    machine_PowerOn(*m);
    m->referenceChips = plain;
    auto tune = std::make_unique<Tune>();

    const std::vector<uint8_t> bytes = tuneBytes(c);
    EXPECT_FALSE(bytes.empty()) << c.file;
    EXPECT_EQ(tune_Parse(*tune, bytes.data(), bytes.size()), kTuneOk);
    machine_PlaceTune(*m, *tune);
    player_StartSong(*m, tune->info.defaultSong);
    EXPECT_TRUE(m->tune.ready);
    return m;
}

Result play(const Case& c, bool plain = false) {
    const std::unique_ptr<Machine> m = startCase(c, plain);
    Fnv pcm;
    std::vector<int16_t> buffer;
    for (const Step& s : c.steps) {
        if (s.frames < 0) {
            player_StartSong(*m, s.times);
            continue;
        }
        buffer.assign(size_t(s.frames) * 2, 0);
        for (int32_t i = 0; i < s.times; ++i) {
            player_Render(*m, buffer.data(), s.frames);
            pcm.bytes(buffer.data(), buffer.size() * sizeof buffer[0]);
        }
    }
    return {pcm.h, stateHash(*m), m->tune.scanlineCount};
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EngineOutput : public testing::TestWithParam<Case> {};

TEST_P(EngineOutput, MatchesRecordedOutput) {
    const Case& c = GetParam();
    const Result r = play(c);
    if (std::getenv("VELMO_PRINT_OUTPUT_TABLE")) {
        std::printf("    {\"%s\", 0x%016llxull, 0x%016llxull, %d},\n", c.name, (unsigned long long)r.pcm,
                    (unsigned long long)r.state, r.scanlines);
    }
    const Expected* e = nullptr;
    for (const Expected& x : kExpected)
        if (std::strcmp(x.name, c.name) == 0) e = &x;
    ASSERT_NE(e, nullptr) << "no recorded output for " << c.name;
    EXPECT_EQ(r.scanlines, e->scanlines);
    EXPECT_EQ(r.pcm, e->pcm) << "PCM differs";
    EXPECT_EQ(r.state, e->state) << "machine state differs";
}

// The fast paths (the bulk instruction loop, the idle-jump skip, the event
// chips) give what the plain engine gives, byte for byte and state for state.
TEST_P(EngineOutput, MatchesPlainEngine) {
    const Result fast = play(GetParam());
    const Result plain = play(GetParam(), true);
    EXPECT_EQ(fast.scanlines, plain.scanlines);
    EXPECT_EQ(fast.pcm, plain.pcm) << "PCM differs";
    EXPECT_EQ(fast.state, plain.state) << "machine state differs";
}

// A second run of the same case gives the same output: nothing the table
// relies on leaks from one tune into the next.
TEST(EngineOutputRepeat, SameCaseTwice) {
    for (const Case& c : kCases) {
        if (std::strcmp(c.name, "idle_d") != 0) continue;
        const Result a = play(c);
        const Result b = play(c);
        EXPECT_EQ(a.pcm, b.pcm);
        EXPECT_EQ(a.state, b.state);
        return;
    }
    FAIL() << "case idle_d missing";
}

// A stereo tune whose player halts for good after two periods: once the
// engine stops producing, the render holds each chip's side at the level it
// delivered last, not one side's level on both. The two chips play different
// tones, so their last levels differ; the same tune with a player that
// returns shows where the production stopped.
TEST(EngineOutputTail, StereoHoldsEachSideAtItsOwnLastLevel) {
    constexpr int32_t kFrames = 3000;  // two periods are about 1769 frames
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain engine" : "fast engine");
        auto stereoTone = [&](const char* player) {
            const std::unique_ptr<Machine> m =
                startCase({"tail", "tone", {"TYPE B", "INIT 2000", player, "STEREO"}, {}}, plain);
            std::vector<int16_t> out(2 * kFrames, 0x5555);
            for (int32_t done = 0; done < kFrames; done += 750) player_Render(*m, out.data() + 2 * done, 750);
            return out;
        };
        const std::vector<int16_t> halting = stereoTone("PLAYER 2500"), playing = stereoTone("PLAYER 2300");
        size_t stop = 0;
        while (stop < halting.size() && halting[stop] == playing[stop]) ++stop;
        const size_t frame = stop / 2;  // the first frame of the tail
        ASSERT_GE(frame, 1760u);
        ASSERT_LE(frame, 1780u);
        const int16_t left = halting[2 * frame - 2], right = halting[2 * frame - 1];
        ASSERT_NE(left, right) << "the chips' last levels must differ for the test to tell the sides apart";
        for (size_t f = frame; f < size_t(kFrames); ++f) {
            ASSERT_EQ(halting[2 * f], left) << "frame " << f;
            ASSERT_EQ(halting[2 * f + 1], right) << "frame " << f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tunes, EngineOutput, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
