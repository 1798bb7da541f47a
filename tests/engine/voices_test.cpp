// SPDX-License-Identifier: MIT
// Per-voice output across the fixture set, through the C interface: for
// every voice of every benchmark tune, bundled tune and driver test tune (and
// two tunes that step through all sixteen clock arrangements), the voice's
// buffer from velmo_render_voices is byte for byte what a render with only
// that voice on gives, and the mix rendered beside it is the plain render
// with the same voice mask.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <cstring>
#include <memory>

#include "machine/machine_state.h"
#include "player/player.h"
#include "tune/qem_bytes.h"
#include "velmo/velmo.h"

namespace {

using Pcm = std::vector<int16_t>;

Bytes readTune(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's binary part under other header lines.
Bytes withHeader(const Bytes& file, std::initializer_list<const char*> lines) {
    size_t binary = 0;
    while (binary < file.size() && file[binary] != 0xFF) ++binary;
    std::string text = "QEM\r\n";
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return bytesOf(text) + Bytes(file.begin() + long(binary), file.end());
}

// PLAYER $2010: every frame AUDCTL steps to the next clock arrangement
// (frame x 8, both high-pass bits set), with a pure tone on channel 1 whose
// period follows the frame, a pure tone on 2, the 5-bit toggle on 3 and
// 4-bit noise on 4. The stereo form gives the second chip its own settings:
// arrangements counted down, 17-bit noise, volume-only on channel 4.
Bytes arrangementsTune(bool stereo) {
    Bytes player = {0xE6, 0x80, 0xA5, 0x80, 0x0A, 0x0A, 0x0A, 0x09, 0x06, 0x8D, 0x08, 0xD2,  // AUDCTL
                    0xA5, 0x80, 0x8D, 0x00, 0xD2, 0xA9, 0xAA, 0x8D, 0x01, 0xD2,              // channel 1
                    0xA9, 0x31, 0x8D, 0x02, 0xD2, 0xA9, 0xA6, 0x8D, 0x03, 0xD2,              // channel 2
                    0xA9, 0x15, 0x8D, 0x04, 0xD2, 0xA9, 0x27, 0x8D, 0x05, 0xD2,              // channel 3
                    0xA9, 0x03, 0x8D, 0x06, 0xD2, 0xA9, 0xC5, 0x8D, 0x07, 0xD2};             // channel 4
    if (stereo) {
        player = player + Bytes{0xA5, 0x80, 0x49, 0xFF, 0x0A, 0x0A, 0x0A, 0x09, 0x02, 0x8D, 0x18, 0xD2,
                                0xA5, 0x80, 0x4A, 0x8D, 0x10, 0xD2, 0xA9, 0xA8, 0x8D, 0x11, 0xD2,
                                0xA9, 0x0F, 0x8D, 0x12, 0xD2, 0xA9, 0x88, 0x8D, 0x13, 0xD2,
                                0xA9, 0x44, 0x8D, 0x14, 0xD2, 0xA9, 0xA9, 0x8D, 0x15, 0xD2,
                                0xA9, 0x07, 0x8D, 0x16, 0xD2, 0xA9, 0x1C, 0x8D, 0x17, 0xD2};
    }
    player.push_back(0x60);
    std::string header = "QEM\r\nTYPE B\r\nINIT 2000\r\nPLAYER 2010\r\n";
    if (stereo) header += "STEREO\r\n";
    return bytesOf(header) + kMarker + segmentOf(0x2000, 0x2000, Bytes{0x60}) +
           segmentOf(0x2010, static_cast<uint16_t>(0x2010 + player.size() - 1), player);
}

struct Case {
    std::string name;
    Bytes tune;
    int secondSong;  // started half-way through, or -1
};

std::vector<Case> fixtureSet() {
    const std::string built = VELMO_ENGINE_TUNES, bundled = VELMO_BUNDLED_TUNES;
    std::vector<Case> cases;
    for (const char* t : {"b_base64k", "b_joined", "b_highpass15k", "b_noise9", "b_stereo", "c_tune", "d_tune",
                          "s_tune", "irq", "typed", "types", "tone", "probe", "cycle_limit", "idle"})
        cases.push_back({t, readTune(built + "/" + t + ".qem"), -1});
    cases.push_back({"demo", readTune(bundled + "/demo.qem"), 1});
    cases.push_back({"stereo", readTune(bundled + "/stereo.qem"), -1});
    const Bytes tone = readTune(built + "/tone.qem"), idle = readTune(built + "/idle.qem");
    cases.push_back({"tone_fastplay_stereo",
                     withHeader(tone, {"TYPE B", "INIT 2000", "PLAYER 2300", "FASTPLAY 156", "STEREO"}), -1});
    cases.push_back({"tone_halts_a_while", withHeader(tone, {"TYPE B", "INIT 2000", "PLAYER 2600"}), -1});
    cases.push_back({"idle_d_fastplay_stereo",
                     withHeader(idle, {"TYPE D", "INIT 2000", "PLAYER 2100", "FASTPLAY 200", "STEREO"}), -1});
    // Periods of more entries than the ring first holds: its storage and the
    // voices' grow together, in one call past the player routine (tone) or
    // under the unread entries of a period run line by line (idle).
    cases.push_back({"tone_long_fastplay_stereo",
                     withHeader(tone, {"TYPE B", "INIT 2000", "PLAYER 2300", "FASTPLAY 3000", "STEREO"}), -1});
    cases.push_back({"idle_d_long_fastplay_stereo",
                     withHeader(idle, {"TYPE D", "INIT 2000", "PLAYER 2100", "FASTPLAY 5000", "STEREO"}), -1});
    cases.push_back({"arrangements", arrangementsTune(false), -1});
    cases.push_back({"arrangements_stereo", arrangementsTune(true), -1});
    return cases;
}

constexpr size_t kFrames = 44100;
constexpr size_t kBlock = 1000;  // not a multiple of the 735-frame parts

struct Render {
    Pcm mix;
    std::vector<Pcm> voices;
};

// Opens the tune, sets the mask, renders kFrames (song change half-way when
// asked), with per-voice buffers or without.
Render render(const Case& c, uint32_t mask, bool withVoices) {
    velmo_status status;
    velmo_player* p = velmo_open_memory(c.tune.data(), c.tune.size(), &status);
    EXPECT_NE(p, nullptr) << c.name << ": " << velmo_status_text(status);
    Render r;
    if (!p) return r;
    EXPECT_EQ(velmo_set_voice_mask(p, mask), VELMO_OK);
    const int count = velmo_voice_count(p);
    r.mix.assign(2 * kFrames, 0);
    r.voices.assign(withVoices ? count : 0, Pcm(2 * kFrames, 0));
    for (size_t done = 0; done < kFrames; done += kBlock) {
        if (c.secondSong >= 0 && done == kFrames / kBlock / 2 * kBlock) velmo_select_song(p, c.secondSong);
        const size_t n = std::min(kBlock, kFrames - done);
        int16_t* voices[VELMO_MAX_VOICES] = {};
        for (size_t v = 0; v < r.voices.size(); ++v) voices[v] = r.voices[v].data() + 2 * done;
        const size_t got = withVoices ? velmo_render_voices(p, r.mix.data() + 2 * done, voices, n)
                                      : velmo_render(p, r.mix.data() + 2 * done, n);
        EXPECT_EQ(got, n);
    }
    velmo_close(p);
    return r;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class VoiceOutput : public testing::TestWithParam<Case> {};

TEST_P(VoiceOutput, EachVoiceIsItsSoloRender) {
    const Case& c = GetParam();
    // All voices on, and a mask that mutes some: neither changes the voices.
    for (uint32_t mask : {uint32_t{VELMO_ALL_VOICES}, uint32_t{0xA5}}) {
        const Render separated = render(c, mask, true);
        ASSERT_FALSE(separated.voices.empty());
        EXPECT_TRUE(separated.mix == render(c, mask, false).mix) << "mask " << mask << ": the mix";
        for (size_t v = 0; v < separated.voices.size(); ++v) {
            const Render solo = render(c, 1u << v, false);
            EXPECT_TRUE(separated.voices[v] == solo.mix) << "mask " << mask << ": voice " << v + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VoiceOutput, testing::ValuesIn(fixtureSet()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The stereo arrangement tune sounds in every voice, so the equality above
// compares sound, not silence.
TEST(VoiceOutputFixture, ArrangementTuneSoundsInEveryVoice) {
    const Render r = render(Case{"arrangements_stereo", arrangementsTune(true), -1}, VELMO_ALL_VOICES, true);
    ASSERT_EQ(r.voices.size(), 8u);
    for (size_t v = 0; v < 8; ++v) {
        int16_t lo = 32767, hi = -32768;
        const size_t side = v / 4;
        for (size_t i = side; i < r.voices[v].size(); i += 2) {
            lo = std::min(lo, r.voices[v][i]);
            hi = std::max(hi, r.voices[v][i]);
        }
        EXPECT_GT(hi - lo, 1000) << "voice " << v + 1;
        for (size_t i = 1 - side; i < r.voices[v].size(); i += 2) ASSERT_EQ(r.voices[v][i], -16384);
    }
}

// Everything the machine's state list observes except the output filters
// (the only doubles in it), as one FNV-1a hash.
struct StateWithoutFilters {
    uint64_t h = 0xcbf29ce484222325ull;
    void bytes(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 0x100000001b3ull;
    }
    template <typename T> void observe(const T& v) { bytes(&v, sizeof v); }
    void observe(const double&) {}
    void observeZero(uint8_t v) { observe(uint8_t(v != 0)); }
    void observePhase(uint32_t offset, uint32_t cycle, uint32_t length) { observe(uint32_t((offset + cycle) % length)); }
    void observeBytes(const void* p, size_t n) { bytes(p, n); }
    template <typename T> void keep(const T&) {}
    void keepBytes(const void*, size_t) {}
};

// A whole machine with voices muted ends in the state the machine with every
// voice on ends in, but for its output filters, and with a different mix.
TEST_P(VoiceOutput, MutedMachineEndsInTheSameState) {
    const Case& c = GetParam();
    struct Run {
        uint64_t state;
        Pcm pcm;
    };
    auto run = [&](uint32_t mask) {
        auto tune = std::make_unique<Tune>();
        EXPECT_EQ(tune_Parse(*tune, c.tune.data(), c.tune.size()), kTuneOk);
        auto m = std::make_unique<Machine>();
        machine_PowerOn(*m);
        machine_PlaceTune(*m, *tune);
        player_StartSong(*m, tune->info.defaultSong);
        player_StartSong(*m, 0);
        for (int chip = 0; chip < 2; ++chip) {
            uint32_t word = 0;
            for (int ch = 0; ch < 4; ++ch)
                if (mask & (1u << (4 * chip + ch))) word |= 0xFFu << (8 * ch);
            m->chips[chip].voiceMask.word = word;
        }
        Run r{0, Pcm(2 * kFrames)};
        for (size_t done = 0; done < kFrames; done += kBlock)
            player_Render(*m, r.pcm.data() + 2 * done, static_cast<int32_t>(std::min(kBlock, kFrames - done)));
        StateWithoutFilters h;
        machine_VisitState(*m, h);
        r.state = h.h;
        return r;
    };
    const Run all = run(VELMO_ALL_VOICES);
    for (uint32_t mask : {0x00u, 0x5Au, 0x81u}) {
        const Run muted = run(mask);
        EXPECT_EQ(muted.state, all.state) << "mask " << mask;
    }
}

}  // namespace
