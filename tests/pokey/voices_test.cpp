// SPDX-License-Identifier: MIT
// Voices of one chip: the voice mask leaves channels out of the mix and only
// of the mix, and the per-voice output gives each channel's own samples, each
// exactly what a run with only that channel heard gives. Both cycle engines
// must agree on all of it, in every clock arrangement.
#include <array>
#include <cstring>
#include <random>
#include <string>

#include "pokey_fixture.h"

namespace {

// A chip with its own mix ring and four voice rings, all of the machine's
// size, written from entry 0.
struct VoiceRig {
    PokeyChip chip = freshChip();
    SampleBuffer mix;
    std::array<std::vector<int16_t>, 4> voiceRings;

    VoiceRig() {
        for (auto& r : voiceRings) r.assign(kSampleRingSize, 0);
    }
    explicit VoiceRig(uint32_t mask) : VoiceRig() { chip.voiceMask.word = mask; }

    void write(int reg, int value) {
        pokey_Write(chip, static_cast<uint16_t>(0xD200 + reg), static_cast<uint32_t>(value));
    }

    // Runs n cycles with the engine given, with or without per-voice output,
    // and returns the mix samples written; the voice samples go to `voices`.
    std::vector<int16_t> run(void (*engine)(PokeyChip&, uint32_t, SampleSink&), uint32_t n, bool withVoices,
                             std::array<std::vector<int16_t>, 4>* voices = nullptr) {
        SampleSink& sink = mix.sink;
        for (int c = 0; c < 4; ++c) sink.voices[c] = withVoices ? voiceRings[c].data() : nullptr;
        const uint32_t w = sink.writeIndex;
        engine(chip, n, sink);
        std::vector<int16_t> out;
        if (voices)
            for (auto& v : *voices) v.clear();
        for (uint32_t i = w; i != sink.writeIndex; i = (i + sink.step) & sink.mask) {
            out.push_back(mix.samples[i]);
            if (voices)
                for (int c = 0; c < 4; ++c) (*voices)[c].push_back(voiceRings[c][i]);
        }
        return out;
    }
};

// Every field of the chip state but the output filters, as "name=value ".
std::string stateText(const PokeyChip& p) {
    std::string s;
    auto field = [&](const char* name, uint64_t v) { s += std::string(name) + "=" + std::to_string(v) + " "; };
    for (int c = 0; c < 4; ++c) {
        field("audf", p.audf[c]);
        field("audc", p.audc[c]);
        field("reload", static_cast<uint32_t>(p.reload[c]));
        field("counter", p.counter[c]);
        field("outputRule", p.outputRule[c]);
    }
    field("audctl", p.audctl);
    field("irqst", p.irqst);
    field("irqPending", p.irqPending);
    field("output", p.output.word);
    field("audible", p.audible.word);
    field("volume", p.volume.word);
    field("volumeOnly", p.volumeOnly.word);
    field("highPass", p.highPass.word);
    field("highPassLatch", p.highPassLatch.word);
    field("baseDivider", p.baseDivider);
    field("poly17Mask", p.poly17Mask);
    field("cycle", p.cycle);
    field("basePhase", p.basePhase);
    field("poly4", (p.poly4Offset + p.cycle) % 15);
    field("poly5", (p.poly5Offset + p.cycle) % 31);
    field("timerFlag", p.timerFlag);
    field("sampleAccumulator", static_cast<uint32_t>(p.sampleAccumulator));
    return s;
}

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

uint32_t maskOf(unsigned channels) {
    uint32_t m = 0;
    for (int c = 0; c < 4; ++c)
        if (channels & (1u << c)) m |= 0xFFu << (8 * c);
    return m;
}

uint32_t runLength(std::mt19937& rng) {
    const uint32_t kind = rng() % 8;
    if (kind < 5) return 114;
    if (kind < 6) return 1 + rng() % 8;
    return 1 + rng() % 3000;
}

// A register write that keeps the chip busy: periods, controls, AUDCTL drawn
// from the arrangement's bits with the filter and divider bits at random.
void randomWrite(std::mt19937& rng, int arrangement, std::initializer_list<VoiceRig*> rigs) {
    int reg, value;
    const uint32_t kind = rng() % 8;
    if (kind < 3) {
        reg = 2 * static_cast<int>(rng() % 4);
        value = static_cast<int>(rng() % (kind == 0 ? 4 : 256));
    } else if (kind < 7) {
        reg = 2 * static_cast<int>(rng() % 4) + 1;
        value = static_cast<int>(rng() % 256);
    } else {
        reg = 8;
        value = arrangement << 3 | static_cast<int>(rng() % 8) | (rng() % 2 ? 0x80 : 0);
    }
    for (VoiceRig* r : rigs) r->write(reg, value);
}

struct Script {
    int arrangement;
    std::mt19937 rng;
};

}  // namespace

// The event engine against the per-cycle one with voice masks and per-voice
// output: the same mix, the same voice samples and the same state, filters
// included, after every run.
TEST(PokeyVoices, EnginesAgreeWithMasksAndVoiceOutput) {
    std::mt19937 rng(5150);
    for (int audctl = 0; audctl < 256; ++audctl) {
        const uint32_t mask = maskOf(rng() % 16);
        VoiceRig fast(mask), ref(mask);
        for (VoiceRig* r : {&fast, &ref}) r->write(8, audctl);
        for (int c = 0; c < 4; ++c) {
            const int f = static_cast<int>(rng() % 256), a = static_cast<int>(rng() % 256);
            for (VoiceRig* r : {&fast, &ref}) {
                r->write(2 * c, f);
                r->write(2 * c + 1, a);
            }
        }
        std::array<std::vector<int16_t>, 4> fastVoices, refVoices;
        for (int step = 0; step < 60; ++step) {
            if (rng() % 3 == 0) randomWrite(rng, (audctl >> 3) & 15, {&fast, &ref});
            if (rng() % 10 == 0) {
                pokey_EndFrame(fast.chip);
                pokey_EndFrame(ref.chip);
            }
            const uint32_t n = runLength(rng);
            const bool voices = rng() % 4 != 0;
            const auto a = fast.run(pokey_Run, n, voices, &fastVoices);
            const auto b = ref.run(pokey_RunReference, n, voices, &refVoices);
            const std::string where = "AUDCTL " + std::to_string(audctl) + " step " + std::to_string(step);
            ASSERT_EQ(a, b) << where << ": mix";
            if (voices) {
                for (int c = 0; c < 4; ++c) ASSERT_EQ(fastVoices[c], refVoices[c]) << where << ": voice " << c + 1;
            }
            ASSERT_EQ(stateText(fast.chip), stateText(ref.chip)) << where;
            ASSERT_TRUE(sameDouble(fast.chip.filterLevel, ref.chip.filterLevel)) << where;
            for (int c = 0; c < 4; ++c)
                ASSERT_TRUE(sameDouble(fast.chip.voiceFilterLevel[c], ref.chip.voiceFilterLevel[c])) << where;
        }
    }
}

// A muted channel is left out of the mix and only of the mix: whatever the
// mask, the chip ends every run in the state the unmuted chip ends it in,
// apart from the mix filter. Both engines.
TEST(PokeyVoices, MutedRunLeavesTheSameState) {
    for (auto engine : {pokey_Run, pokey_RunReference}) {
        std::mt19937 rng(77);
        for (int arrangement = 0; arrangement < 16; ++arrangement) {
            for (unsigned heard : {0u, 1u, 6u, 9u, 14u}) {
                VoiceRig all, muted(maskOf(heard));
                for (VoiceRig* r : {&all, &muted}) r->write(8, arrangement << 3 | 0x06);
                for (int step = 0; step < 30; ++step) {
                    randomWrite(rng, arrangement, {&all, &muted});
                    const uint32_t n = runLength(rng);
                    all.run(engine, n, false);
                    muted.run(engine, n, false);
                    ASSERT_EQ(stateText(all.chip), stateText(muted.chip))
                        << "arrangement " << arrangement << " heard " << heard << " step " << step;
                }
            }
        }
    }
}

// Per-voice output, table of clock arrangements and filter bits: voice c of a
// run with per-voice output is, sample for sample, the mix of a run with only
// channel c heard; the mix of that run is the plain run's mix, whatever the
// mask; and the voice filters move only in runs that write voices.
TEST(PokeyVoices, EachVoiceIsItsSoloRun) {
    std::mt19937 rng(4242);
    for (int audctl = 0; audctl < 256; audctl += 7) {
        const uint32_t mask = maskOf(rng() % 16);
        VoiceRig separated(mask), plain(mask);
        std::array<VoiceRig, 4> solo;
        for (int c = 0; c < 4; ++c) solo[c].chip.voiceMask.word = maskOf(1u << c);
        auto all = {&separated, &plain, &solo[0], &solo[1], &solo[2], &solo[3]};
        for (VoiceRig* r : all) r->write(8, audctl);
        for (int c = 0; c < 4; ++c) {
            const int f = static_cast<int>(rng() % 64), a = static_cast<int>(rng() % 256);
            for (VoiceRig* r : all) {
                r->write(2 * c, f);
                r->write(2 * c + 1, a);
            }
        }
        std::array<std::vector<int16_t>, 4> voices;
        for (int step = 0; step < 80; ++step) {
            if (rng() % 4 == 0) {
                // The same write to every rig.
                const uint32_t seed = rng();
                for (VoiceRig* r : all) {
                    std::mt19937 same(seed);
                    randomWrite(same, (audctl >> 3) & 15, {r});
                }
            }
            const uint32_t n = runLength(rng);
            const std::string where = "AUDCTL " + std::to_string(audctl) + " step " + std::to_string(step);
            ASSERT_EQ(separated.run(pokey_Run, n, true, &voices), plain.run(pokey_Run, n, false)) << where;
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(voices[c], solo[c].run(pokey_Run, n, false)) << where << ": voice " << c + 1;
        }
        const double before[4] = {separated.chip.voiceFilterLevel[0], separated.chip.voiceFilterLevel[1],
                                  separated.chip.voiceFilterLevel[2], separated.chip.voiceFilterLevel[3]};
        separated.run(pokey_Run, 5000, false);
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(sameDouble(before[c], separated.chip.voiceFilterLevel[c]));
    }
}

// Channel 1 with its high-pass clocked by channel 3 at the same period: the
// latch always equals the output, so channel 1 is silent. Muting channel 3
// must not change that (its reloads still clock the latch); without the
// high-pass bit channel 1 sounds.
TEST(PokeyVoices, MutedPartnerStillClocksTheHighPass) {
    struct Case {
        int audctl;
        bool channelOneSounds;
    };
    for (const Case& k : {Case{0x04, false}, Case{0x00, true}}) {
        for (auto engine : {pokey_Run, pokey_RunReference}) {
            VoiceRig rig(maskOf(1));
            rig.write(8, k.audctl);
            rig.write(0, 9);
            rig.write(4, 9);
            rig.write(1, 0xAF);
            rig.write(5, 0xAF);
            std::array<std::vector<int16_t>, 4> voices;
            const auto mix = rig.run(engine, 114 * 312, true, &voices);
            bool sounds = false;
            for (int16_t s : mix) sounds |= s != kSilence;
            EXPECT_EQ(sounds, k.channelOneSounds) << "AUDCTL " << k.audctl;
            EXPECT_EQ(mix, voices[0]);
            // Channel 3 itself sounds in its own voice, muted or not.
            bool third = false;
            for (int16_t s : voices[2]) third |= s != kSilence;
            EXPECT_TRUE(third);
        }
    }
}

// With every channel muted the mix is silence, even with all four channels
// at full volume-only level; the voices still carry them.
TEST(PokeyVoices, AllMutedIsSilence) {
    VoiceRig rig(0);
    for (int c = 0; c < 4; ++c) rig.write(2 * c + 1, 0x1F);
    std::array<std::vector<int16_t>, 4> voices;
    const auto mix = rig.run(pokey_Run, 114 * 10, true, &voices);
    ASSERT_FALSE(mix.empty());
    for (int16_t s : mix) EXPECT_EQ(s, kSilence);
    // -8026 is the first sample of a channel at volume-only 15 from a settled 0.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(voices[c][0], -8026);
}
