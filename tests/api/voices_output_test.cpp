// SPDX-License-Identifier: MIT
// The voice and output entries of the C interface: arguments, voice counts
// and masks, output rates (frequency, timing, what a song or rate change
// leaves behind), float output, and per-voice output at another rate.
#include <cmath>
#include <functional>

#include "api_support.h"

namespace {

Player openAt(const Bytes& tune, int rate) {
    Player p = openBytes(tune);
    EXPECT_EQ(velmo_set_output_rate(p.get(), rate), VELMO_OK);
    return p;
}

// The times (in output frames, interpolated) at which the left channel rises
// through the middle of its range.
std::vector<double> risingCrossings(const Pcm& pcm) {
    int lo = 32767, hi = -32768;
    for (size_t i = 0; i < pcm.size(); i += 2) lo = std::min<int>(lo, pcm[i]), hi = std::max<int>(hi, pcm[i]);
    const double mid = (lo + hi) / 2.0;
    std::vector<double> at;
    for (size_t f = 1; f < pcm.size() / 2; ++f) {
        const double a = pcm[2 * f - 2], b = pcm[2 * f];
        if (a < mid && b >= mid) at.push_back(static_cast<double>(f - 1) + (mid - a) / (b - a));
    }
    return at;
}

// The tone tune's channel 1: AUDF1 $40 on the 28-cycle base clock toggles
// every 65 x 28 cycles.
constexpr double kToneHz = 1773447.0 / (2 * 65 * 28);

}  // namespace

// Every entry with a NULL player or buffer, and every value out of range:
// an error (or 0) and no change.
TEST(ApiVoicesOutput, BadArgumentsChangeNothing) {
    int16_t pcm[2 * 16];
    float pcmFloat[2 * 16];
    int16_t* voices[VELMO_MAX_VOICES] = {pcm};
    EXPECT_EQ(velmo_voice_count(nullptr), 0);
    EXPECT_EQ(velmo_set_voice_mask(nullptr, 1), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_get_voice_mask(nullptr), 0u);
    EXPECT_EQ(velmo_render_voices(nullptr, pcm, voices, 16), 0u);
    EXPECT_EQ(velmo_set_output_rate(nullptr, 48000), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_get_output_rate(nullptr), 0);
    EXPECT_EQ(velmo_render_float(nullptr, pcmFloat, 16), 0u);

    Player p = openBytes(songsTune());
    EXPECT_EQ(velmo_render_voices(p.get(), nullptr, voices, 16), 0u);
    EXPECT_EQ(velmo_render_float(p.get(), nullptr, 16), 0u);
    EXPECT_EQ(velmo_render_voices(p.get(), pcm, voices, 0), 0u);
    ASSERT_EQ(velmo_set_voice_mask(p.get(), 0x05), VELMO_OK);
    ASSERT_EQ(velmo_set_output_rate(p.get(), 48000), VELMO_OK);
    for (uint32_t mask : {0x100u, 0x1FFu, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(velmo_set_voice_mask(p.get(), mask), VELMO_ERROR_ARGUMENT) << mask;
        EXPECT_EQ(velmo_get_voice_mask(p.get()), 0x05u);
    }
    for (int rate : {0, -1, -44100, 7999, 192001, 1 << 30, 2147483647}) {
        EXPECT_EQ(velmo_set_output_rate(p.get(), rate), VELMO_ERROR_ARGUMENT) << rate;
        EXPECT_EQ(velmo_get_output_rate(p.get()), 48000);
    }
    // The player renders on as its twin that got none of the bad calls.
    Player twin = openBytes(songsTune());
    velmo_set_voice_mask(twin.get(), 0x05);
    velmo_set_output_rate(twin.get(), 48000);
    EXPECT_EQ(renderFrames(p.get(), 20000, 999), renderFrames(twin.get(), 20000, 999));

    // Without a tune: nothing to count or render, but the settings stay.
    Player empty(velmo_create());
    EXPECT_EQ(velmo_voice_count(empty.get()), 0);
    EXPECT_EQ(velmo_get_voice_mask(empty.get()), VELMO_ALL_VOICES);
    EXPECT_EQ(velmo_get_output_rate(empty.get()), 44100);
    EXPECT_EQ(velmo_render_voices(empty.get(), pcm, voices, 16), 0u);
    EXPECT_EQ(velmo_set_output_rate(empty.get(), 8000), VELMO_OK);
    EXPECT_EQ(velmo_set_voice_mask(empty.get(), 0), VELMO_OK);
}

// Four voices for a mono tune, eight for a stereo one; the mask is the
// player's and outlives loads and song changes.
TEST(ApiVoicesOutput, VoiceCountAndMask) {
    Player p = openBytes(toneTune());
    EXPECT_EQ(velmo_voice_count(p.get()), 4);
    EXPECT_EQ(velmo_get_voice_mask(p.get()), VELMO_ALL_VOICES);
    ASSERT_EQ(velmo_set_voice_mask(p.get(), 0x12), VELMO_OK);
    const Bytes stereo = stereoTune();
    ASSERT_EQ(velmo_load_memory(p.get(), stereo.data(), stereo.size()), VELMO_OK);
    EXPECT_EQ(velmo_voice_count(p.get()), 8);
    EXPECT_EQ(velmo_get_voice_mask(p.get()), 0x12u);
    // Muting everything silences the mix; unmuting brings the tune back.
    ASSERT_EQ(velmo_set_voice_mask(p.get(), 0), VELMO_OK);
    renderFrames(p.get(), 2000);
    EXPECT_TRUE(isSilent(renderFrames(p.get(), 4410)));
    ASSERT_EQ(velmo_set_voice_mask(p.get(), VELMO_ALL_VOICES), VELMO_OK);
    EXPECT_FALSE(isSilent(renderFrames(p.get(), 4410)));
}

// At 44100 Hz, after any rate and back, the frames are the plain ones; the
// float frames are the same samples over 32768.
TEST(ApiVoicesOutput, At44100NothingChanges) {
    Player plain = openBytes(songsTune());
    Player p = openBytes(songsTune());
    ASSERT_EQ(velmo_set_output_rate(p.get(), 96000), VELMO_OK);
    ASSERT_EQ(velmo_set_output_rate(p.get(), 44100), VELMO_OK);
    const Pcm expected = renderFrames(plain.get(), 30000);
    std::vector<float> got(2 * 30000);
    for (size_t done = 0; done < 30000; done += 1000) ASSERT_EQ(velmo_render_float(p.get(), got.data() + 2 * done, 1000), 1000u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i] / 32768.0f) << i;
}

// 16-bit frames at another rate are the float frames times 32768, rounded
// and clipped.
TEST(ApiVoicesOutput, FloatAndShortAgreeAtAnotherRate) {
    Player a = openAt(songsTune(), 48000), b = openAt(songsTune(), 48000);
    const Pcm shorts = renderFrames(a.get(), 20000, 777);
    std::vector<float> floats(2 * 20000);
    for (size_t done = 0; done < 20000; done += 777) {
        const size_t n = std::min<size_t>(777, 20000 - done);
        ASSERT_EQ(velmo_render_float(b.get(), floats.data() + 2 * done, n), n);
    }
    for (size_t i = 0; i < floats.size(); ++i) {
        const float r = std::nearbyint(floats[i] * 32768.0f);
        ASSERT_EQ(shorts[i], static_cast<int16_t>(std::clamp(r, -32768.0f, 32767.0f))) << i;
    }
}

// A pure tone keeps its frequency within 0.01 % at other rates, and over a
// long render its periods fall at the same times at every rate: the output
// has exactly `rate` frames per second of the song.
TEST(ApiVoicesOutput, ToneKeepsFrequencyAndTime) {
    constexpr size_t kSeconds = 60;
    std::vector<double> reference;
    for (int rate : {44100, 48000, 96000}) {
        Player p = openAt(toneTune(), rate);
        const Pcm pcm = renderFrames(p.get(), kSeconds * size_t(rate), 4096);
        const std::vector<double> at = risingCrossings(pcm);
        ASSERT_GT(at.size(), 1000u);
        const double hz = (at.size() - 1) / ((at.back() - at.front()) / rate);
        EXPECT_NEAR(hz, kToneHz, kToneHz * 1e-4) << rate;
        std::vector<double> seconds;
        for (double f : at) seconds.push_back(f / rate);
        if (reference.empty()) {
            reference = seconds;
            continue;
        }
        // The same crossings, the last one within two output frames.
        ASSERT_NEAR(double(seconds.size()), double(reference.size()), 2.0) << rate;
        const size_t n = std::min(seconds.size(), reference.size()) - 1;
        EXPECT_NEAR(seconds[n], reference[n], 2.0 / rate) << rate;
        EXPECT_NEAR(seconds[n / 2], reference[n / 2], 2.0 / rate) << rate;
    }
}

// A song change in mid-stream: what follows is the new song alone, resampled
// afresh, exactly as a fresh player at that rate plays the song.
TEST(ApiVoicesOutput, SongChangeLeavesNoStaleSamples) {
    Player p = openAt(songsTune(), 48000);
    renderFrames(p.get(), 10000, 1000);
    ASSERT_EQ(velmo_select_song(p.get(), 2), VELMO_OK);
    const Pcm tail = renderFrames(p.get(), 20000, 1000);
    Player fresh = openAt(songsTune(), 48000);
    ASSERT_EQ(velmo_select_song(fresh.get(), 2), VELMO_OK);
    EXPECT_TRUE(renderFrames(fresh.get(), 20000, 1000) == tail);
}

// A rate change in mid-stream goes on from the time the output had reached:
// the position is kept, and what follows is the new rate's resampling from
// the engine frame of that time, whatever rate led there.
TEST(ApiVoicesOutput, RateChangeGoesOnFromTheOutputsTime) {
    Player p = openAt(songsTune(), 48000);
    renderFrames(p.get(), 10000, 1000);
    ASSERT_EQ(velmo_set_output_rate(p.get(), 96000), VELMO_OK);
    EXPECT_EQ(velmo_tell(p.get()), 208);  // 10000 frames at 48 kHz
    const Pcm tail = renderFrames(p.get(), 20000, 1000);
    // 10000 frames at 48 kHz are engine frame 9188 (rounded).
    Player q = openBytes(songsTune());
    renderFrames(q.get(), 9188, 1000);
    ASSERT_EQ(velmo_set_output_rate(q.get(), 96000), VELMO_OK);
    EXPECT_TRUE(renderFrames(q.get(), 20000, 1000) == tail);
}

// Per-voice output at another rate: each voice is its solo render at that
// rate, byte for byte, and the mix beside it is the plain render.
TEST(ApiVoicesOutput, VoicesAtAnotherRateAreSoloRenders) {
    for (int rate : {22050, 48000}) {
        constexpr size_t kFrames = 30000, kBlock = 1000;
        Player p = openAt(stereoTune(), rate);
        Pcm mix(2 * kFrames);
        std::vector<Pcm> voices(8, Pcm(2 * kFrames));
        for (size_t done = 0; done < kFrames; done += kBlock) {
            int16_t* out[VELMO_MAX_VOICES];
            for (int v = 0; v < 8; ++v) out[v] = voices[v].data() + 2 * done;
            ASSERT_EQ(velmo_render_voices(p.get(), mix.data() + 2 * done, out, kBlock), kBlock);
        }
        Player plain = openAt(stereoTune(), rate);
        EXPECT_EQ(mix, renderFrames(plain.get(), kFrames, kBlock));
        for (int v = 0; v < 8; ++v) {
            Player solo = openAt(stereoTune(), rate);
            velmo_set_voice_mask(solo.get(), 1u << v);
            EXPECT_TRUE(renderFrames(solo.get(), kFrames, kBlock) == voices[v]) << rate << " voice " << v + 1;
        }
    }
}

// Plain renders between per-voice renders: the voices go on, lined up with
// the mix, and frames that were mixed without them hold the silent level.
TEST(ApiVoicesOutput, PlainRendersInBetween) {
    for (int rate : {44100, 48000}) {
        Player p = openAt(toneTune(), rate);
        Pcm mix(2 * 500), voice(2 * 500);
        int16_t* out[VELMO_MAX_VOICES] = {voice.data()};
        ASSERT_EQ(velmo_render_voices(p.get(), mix.data(), out, 500), 500u);
        renderFrames(p.get(), 1234);
        ASSERT_EQ(velmo_render_voices(p.get(), mix.data(), out, 500), 500u);
        EXPECT_EQ(voice.front(), -16384) << rate;
        // Later on the tone, alone on channel 1, is in voice 1 as in the mix.
        for (int i = 0; i < 10; ++i) velmo_render_voices(p.get(), mix.data(), out, 500);
        EXPECT_EQ(mix, voice) << rate;
    }
}

// The ring grows under plain renders while the voices are not written (a
// FASTPLAY 20000 period after a tune of usual periods): the next per-voice
// render gives the voices the ring's new size, silent for what was mixed
// without them, and from the next period on they follow the mix again.
TEST(ApiVoicesOutput, VoicesFollowARingThatGrewWithoutThem) {
    Player p = openBytes(toneTune());
    Pcm mix(2 * 500), voice(2 * 500);
    int16_t* out[VELMO_MAX_VOICES] = {voice.data()};
    ASSERT_EQ(velmo_render_voices(p.get(), mix.data(), out, 500), 500u);
    const Bytes longTone =
        headerOf({"TYPE B", "INIT 2000", "PLAYER 2010", "FASTPLAY 20000"}) + binaryOf(code::kInitReturn, code::kPlayerTone);
    ASSERT_EQ(velmo_load_memory(p.get(), longTone.data(), longTone.size()), VELMO_OK);
    renderFrames(p.get(), 1000);
    ASSERT_EQ(velmo_render_voices(p.get(), mix.data(), out, 500), 500u);
    EXPECT_NE(mix, voice);
    for (int16_t x : voice) ASSERT_EQ(x, -16384);
    // One period is about 56,700 frames.
    for (int i = 0; i < 120; ++i) ASSERT_EQ(velmo_render_voices(p.get(), mix.data(), out, 500), 500u);
    EXPECT_EQ(mix, voice);
}
