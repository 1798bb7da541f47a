// SPDX-License-Identifier: MIT
// The event-driven engine against the per-cycle one: two copies of a chip get
// the same register writes and runs, one through pokey_Run, the other through
// pokey_RunReference; after every run the whole chip state and the samples
// written to the ring must be identical.
#include <cstring>
#include <random>
#include <string>

#include "pokey_fixture.h"

namespace {

// Two chips in lock step, both fresh from a reset, writing into the same ring:
// each run starts both from the same ring position.
struct Twin {
    PokeyChip fast = freshChip();
    PokeyChip ref = fast;
    SampleBuffer& ring;
    uint64_t runs = 0;
    uint64_t samples = 0;

    // Starts the ring over, mono, from entry 0.
    explicit Twin(SampleBuffer& ring) : ring(ring) {
        ring.sink.writeIndex = 0;
        ring.sink.step = 1;
    }

    void write(int reg, int value) {
        pokey_Write(fast, static_cast<uint16_t>(0xD200 + reg), static_cast<uint32_t>(value));
        pokey_Write(ref, static_cast<uint16_t>(0xD200 + reg), static_cast<uint32_t>(value));
    }

    void endFrame() {
        pokey_EndFrame(fast);
        pokey_EndFrame(ref);
    }

    // Runs both chips for n cycles from ring index w; returns false (with a
    // failure recorded) on the first difference.
    bool run(uint32_t n, const std::string& where) { return runAt(n, ring.sink.writeIndex, where); }

    bool runAt(uint32_t n, uint32_t w, const std::string& where) {
        SampleSink& sink = ring.sink;
        sink.writeIndex = w;
        pokey_Run(fast, n, sink);
        const uint32_t fastEnd = sink.writeIndex;
        got.clear();
        for (uint32_t i = w; i != fastEnd; i = (i + sink.step) & sink.mask) got.push_back(ring.samples[i]);

        sink.writeIndex = w;
        pokey_RunReference(ref, n, sink);
        ++runs;
        samples += got.size();
        if (sink.writeIndex != fastEnd) {
            ADD_FAILURE() << where << ": run of " << n << " cycles: ring index " << fastEnd << " instead of "
                          << sink.writeIndex;
            return false;
        }
        size_t j = 0;
        for (uint32_t i = w; i != fastEnd; i = (i + sink.step) & sink.mask, ++j) {
            if (ring.samples[i] != got[j]) {
                ADD_FAILURE() << where << ": run of " << n << " cycles: sample " << j << " is " << got[j]
                              << " instead of " << ring.samples[i];
                return false;
            }
        }
        return sameState(where + ", run of " + std::to_string(n) + " cycles");
    }

    bool sameState(const std::string& where) const {
        std::string diff;
        auto field = [&](const char* name, uint64_t a, uint64_t b) {
            if (a != b) diff += std::string(" ") + name + "=" + std::to_string(a) + "/" + std::to_string(b);
        };
        for (int c = 0; c < 4; ++c) {
            field("audf", fast.audf[c], ref.audf[c]);
            field("audc", fast.audc[c], ref.audc[c]);
            field("reload", static_cast<uint32_t>(fast.reload[c]), static_cast<uint32_t>(ref.reload[c]));
            field("counter", fast.counter[c], ref.counter[c]);
            field("outputRule", fast.outputRule[c], ref.outputRule[c]);
            field("ruleRoutine", fast.ruleRoutine[c] != ref.ruleRoutine[c], 0);
        }
        field("audctl", fast.audctl, ref.audctl);
        field("irqen", fast.irqen, ref.irqen);
        field("irqst", fast.irqst, ref.irqst);
        field("irqPending", fast.irqPending, ref.irqPending);
        field("output", fast.output.word, ref.output.word);
        field("audible", fast.audible.word, ref.audible.word);
        field("volume", fast.volume.word, ref.volume.word);
        field("volumeOnly", fast.volumeOnly.word, ref.volumeOnly.word);
        field("highPass", fast.highPass.word, ref.highPass.word);
        field("highPassLatch", fast.highPassLatch.word, ref.highPassLatch.word);
        field("baseDivider", fast.baseDivider, ref.baseDivider);
        field("poly17Mask", fast.poly17Mask, ref.poly17Mask);
        field("cycle", fast.cycle, ref.cycle);
        field("basePhase", fast.basePhase, ref.basePhase);
        field("poly4Offset", fast.poly4Offset, ref.poly4Offset);
        field("poly5Offset", fast.poly5Offset, ref.poly5Offset);
        field("timerFlag", fast.timerFlag, ref.timerFlag);
        field("sampleAccumulator", static_cast<uint32_t>(fast.sampleAccumulator),
              static_cast<uint32_t>(ref.sampleAccumulator));
        field("filterLevel", std::memcmp(&fast.filterLevel, &ref.filterLevel, sizeof(double)) != 0, 0);
        if (diff.empty()) return true;
        ADD_FAILURE() << where << ": state differs (event/reference):" << diff;
        return false;
    }

    std::vector<int16_t> got;
};

// Run lengths: mostly scanlines, plus single cycles, short and long odd runs,
// and now and then more than one fold stretch in a single call.
uint32_t randomLength(std::mt19937& rng) {
    const uint32_t kind = rng() % 16;
    if (kind < 7) return 114;
    if (kind < 9) return 1 + rng() % 8;
    if (kind < 14) return 1 + rng() % 5000;
    if (kind < 15) return 30000 + rng() % 10000;
    return 1 + rng() % 114;
}

// A random register write; AUDCTL values are drawn from `audctls`.
void randomWrite(Twin& t, std::mt19937& rng, const std::vector<int>& audctls) {
    const uint32_t kind = rng() % 10;
    if (kind < 4) {
        t.write(2 * static_cast<int>(rng() % 4), static_cast<int>(rng() % 256));  // AUDF
    } else if (kind < 5) {
        t.write(2 * static_cast<int>(rng() % 4), static_cast<int>(rng() % 4));  // very short periods
    } else if (kind < 8) {
        t.write(2 * static_cast<int>(rng() % 4) + 1, static_cast<int>(rng() % 256));  // AUDC
    } else if (kind < 9) {
        t.write(8, audctls[rng() % audctls.size()]);
    } else {
        t.write(static_cast<int>(rng() % 16), static_cast<int>(rng() % 256));  // anything
    }
}

// Plays a random script: writes, runs of random lengths, now and then a fold.
void playScript(Twin& t, std::mt19937& rng, const std::vector<int>& audctls, int steps, const std::string& name) {
    for (int step = 0; step < steps; ++step) {
        const int writes = static_cast<int>(rng() % 4);
        for (int i = 0; i < writes; ++i) randomWrite(t, rng, audctls);
        if (rng() % 12 == 0) t.endFrame();
        if (!t.run(randomLength(rng), name + " step " + std::to_string(step))) return;
    }
}

void setUpAllChannels(Twin& t, std::mt19937& rng, int audctl) {
    t.write(8, audctl);
    for (int c = 0; c < 4; ++c) {
        t.write(2 * c, static_cast<int>(rng() % 256));
        t.write(2 * c + 1, static_cast<int>(rng() % 256));
    }
}

}  // namespace

// Every AUDCTL value: all clock arrangements with the filter, base-divider and
// 9-bit-noise bits, under random register traffic.
TEST(PokeyEventsMatch, EveryAudctlValueUnderRandomWrites) {
    std::mt19937 rng(20261222);
    SampleBuffer ring;
    for (int audctl = 0; audctl < 256; ++audctl) {
        Twin t(ring);
        setUpAllChannels(t, rng, audctl);
        // Mostly the value under test, sometimes a neighbour that changes the
        // divider or a join, so counters restart and basePhase lies outside
        // the new divider.
        const std::vector<int> audctls = {
            audctl, audctl, audctl, audctl ^ 0x01, audctl ^ 0x10, audctl ^ 0x08, static_cast<int>(rng() % 256)};
        playScript(t, rng, audctls, 400, "audctl " + std::to_string(audctl));
        if (HasFailure()) return;
    }
}

// Every output rule on every channel, each with volume-only on and off, in
// every clock arrangement, with periods that keep all four channels busy.
TEST(PokeyEventsMatch, EveryOutputRuleAndVolumeOnly) {
    std::mt19937 rng(7);
    SampleBuffer ring;
    for (int arrangement = 0; arrangement < 16; ++arrangement) {
        for (int rule = 0; rule < 8; ++rule) {
            for (int volumeOnly = 0; volumeOnly < 2; ++volumeOnly) {
                Twin t(ring);
                const int audctl = arrangement << 3 | static_cast<int>(rng() % 8) | (rng() % 2 ? 0x80 : 0);
                t.write(8, audctl);
                for (int c = 0; c < 4; ++c) {
                    t.write(2 * c, static_cast<int>(rng() % 16));
                    t.write(2 * c + 1, rule << 5 | volumeOnly << 4 | static_cast<int>(1 + rng() % 15));
                }
                const std::string name = "arrangement " + std::to_string(arrangement) + " rule " +
                                         std::to_string(rule) + (volumeOnly ? " volume-only" : "");
                for (int i = 0; i < 40; ++i)
                    if (!t.run(randomLength(rng), name)) return;
            }
        }
    }
}

// Channels that cannot be heard (volume 0, volume-only, or silenced) are
// settled from their last reloads rather than followed; every rule, every
// heard/unheard combination of a latch pair, with periods that are multiples
// of the 5-bit pattern length so that the pattern sits still under a channel.
TEST(PokeyEventsMatch, UnheardChannelsEveryRule) {
    std::mt19937 rng(31);
    const int audfs[] = {0, 1, 30, 61, 123, 27};
    SampleBuffer ring;
    for (int audctl : {0x00, 0x01, 0x04, 0x06, 0x60, 0x66, 0x78, 0x7E, 0x28, 0x50}) {
        for (int rule = 0; rule < 8; ++rule) {
            for (int heardMask = 0; heardMask < 16; ++heardMask) {
                Twin t(ring);
                t.write(8, audctl);
                for (int c = 0; c < 4; ++c) {
                    const bool heard = (heardMask >> c) & 1;
                    const int quietKind = static_cast<int>(rng() % 3);  // volume 0, volume-only, tone too short
                    const int control = heard            ? (rule << 5 | 8)
                                        : quietKind == 0 ? rule << 5
                                        : quietKind == 1 ? rule << 5 | 0x18
                                                         : 0xA8;
                    t.write(2 * c, quietKind == 2 && !heard ? 0 : audfs[rng() % 6]);
                    t.write(2 * c + 1, control);
                }
                const std::string name = "audctl " + std::to_string(audctl) + " rule " + std::to_string(rule) +
                                         " heard " + std::to_string(heardMask);
                for (uint32_t n : {114u, 1u, 30000u, 114u, 7u, 4000u, 114u, 114u})
                    if (!t.run(n, name)) return;
            }
        }
    }
}

// The high-pass latches: channels 1 and 3 (and 2 and 4) reloading in the same
// machine cycles, or at nearby ones, with the filter bits on.
TEST(PokeyEventsMatch, HighPassWithCoincidingReloads) {
    std::mt19937 rng(11);
    SampleBuffer ring;
    for (int arrangement = 0; arrangement < 16; ++arrangement) {
        for (int trial = 0; trial < 16; ++trial) {
            Twin t(ring);
            const int audctl = arrangement << 3 | 0x06 | (trial & 1);
            t.write(8, audctl);
            const int f = static_cast<int>(rng() % 12);
            for (int c = 0; c < 4; ++c) {
                t.write(2 * c, trial < 4 ? f : static_cast<int>(rng() % 12));
                t.write(2 * c + 1, trial % 3 == 0 ? 0xAF : static_cast<int>(rng() % 256));
            }
            // Start the counters together, or a cycle apart.
            for (int c = 0; c < 4; ++c) {
                const uint32_t v = 1 + rng() % 3;
                t.fast.counter[c] = t.ref.counter[c] = v;
            }
            const std::string name = "high-pass arrangement " + std::to_string(arrangement);
            for (int i = 0; i < 50; ++i)
                if (!t.run(randomLength(rng), name)) return;
        }
    }
}

// Unusual but reachable-looking states: the cycle count near the 32-bit and
// 31-bit wraps, basePhase far outside the divider, odd accumulator values and
// counters anywhere in their range.
TEST(PokeyEventsMatch, OddStartingStates) {
    std::mt19937 rng(99);
    const uint32_t cycles[] = {0u, 0x7FFFFF00u, 0x7FFFFFFFu, 0xFFFFFF00u, 0xFFFFFFFFu, 0x80000000u, 12345u};
    const uint32_t phases[] = {0u, 27u, 111u, 200u, 0x7FFFFFF0u, 0x80000010u, 0xFFFFFFF0u};
    SampleBuffer ring;
    for (uint32_t cycle : cycles) {
        for (uint32_t phase : phases) {
            Twin t(ring);
            setUpAllChannels(t, rng, static_cast<int>(rng() % 256));
            for (PokeyChip* chip : {&t.fast, &t.ref}) {
                chip->cycle = cycle;
                chip->poly4Offset = 0u - cycle;
                chip->poly5Offset = 5u - cycle;
                chip->basePhase = phase;
            }
            // Negative accumulators are never left by a run, but are taken the
            // same way by both engines.
            const int32_t accs[] = {static_cast<int32_t>(rng() % 2635478), -1, -70000, -6000000, 0x7FFFFFFF};
            const int32_t acc = accs[rng() % 5];
            t.fast.sampleAccumulator = t.ref.sampleAccumulator = acc;
            // A counter or reload of 0 waits 2^32 ticks for its next reload.
            for (int c = 0; c < 4; ++c) {
                const uint32_t kind = rng() % 8;
                const uint32_t v = kind == 0 ? 0 : kind < 4 ? 1 + rng() % 50 : 1 + rng() % 70000;
                t.fast.counter[c] = t.ref.counter[c] = v;
                if (rng() % 8 == 0) t.fast.reload[c] = t.ref.reload[c] = 0;
            }
            for (int i = 0; i < 5; ++i)
                if (!t.run(randomLength(rng), "untouched, cycle " + std::to_string(cycle))) return;
            playScript(t, rng, {0, 0x01, 0x40, 0x78, 0x79, 0xFF}, 100,
                       "cycle " + std::to_string(cycle) + " phase " + std::to_string(phase));
            if (HasFailure()) return;
        }
    }
}

// A FASTPLAY-sized period: 65535 scanlines without a fold, in scanline calls,
// then the same length again in one call.
TEST(PokeyEventsMatch, LongPeriodWithoutFold) {
    SampleBuffer ring;
    for (int audctl : {0x00, 0x61}) {
        std::mt19937 rng(static_cast<uint32_t>(audctl) + 5);
        Twin t(ring);
        t.write(8, audctl);
        // Noise and pattern rules, so that every lookup table position matters.
        const int audc[4] = {0xCF, 0x2F, 0x4F, 0x0F};
        for (int c = 0; c < 4; ++c) {
            t.write(2 * c, static_cast<int>(rng() % 8));
            t.write(2 * c + 1, audc[c]);
        }
        t.endFrame();
        for (uint32_t line = 0; line < 65535; ++line)
            if (!t.run(114, "audctl " + std::to_string(audctl) + " line " + std::to_string(line))) return;
        ASSERT_TRUE(t.run(65535 * 114, "one long call"));
        t.endFrame();
        EXPECT_TRUE(t.sameState("after the fold"));
    }
}

// Two chips as a stereo tune drives them: both from the same ring position,
// step 2, the second chip one entry further on.
TEST(PokeyEventsMatch, StereoPairWithStepTwo) {
    std::mt19937 rng(3);
    SampleBuffer ring;
    Twin left(ring), right(ring);
    setUpAllChannels(left, rng, 0x28);
    setUpAllChannels(right, rng, 0x50);
    ring.sink.step = 2;
    uint32_t w = kSampleRingSize - 50;  // crosses the ring's end
    for (int line = 0; line < 4000; ++line) {
        if (line % 312 == 0) {
            left.endFrame();
            right.endFrame();
        }
        if (rng() % 8 == 0) randomWrite(left, rng, {0x28, 0x29});
        if (rng() % 8 == 0) randomWrite(right, rng, {0x50, 0xD4});
        if (!left.runAt(114, w, "left line " + std::to_string(line))) break;
        const uint32_t end = ring.sink.writeIndex;
        if (!right.runAt(114, (w + 1) & kSampleRingMask, "right line " + std::to_string(line))) break;
        ASSERT_EQ(ring.sink.writeIndex, (end + 1) & kSampleRingMask);
        w = end;
    }
}

// Zero-length calls are not used by the driver, but must change nothing the
// per-cycle engine would not change.
TEST(PokeyEventsMatch, ZeroLengthCall) {
    std::mt19937 rng(1);
    SampleBuffer ring;
    Twin t(ring);
    setUpAllChannels(t, rng, 0x45);
    for (PokeyChip* chip : {&t.fast, &t.ref}) chip->poly4Offset = 40000;  // beyond the table end
    EXPECT_TRUE(t.run(0, "zero"));
    EXPECT_TRUE(t.run(114, "after zero"));
}
