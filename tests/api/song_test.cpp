// SPDX-License-Identifier: MIT
// Songs with an end: velmo_play_song's length and fade in every render
// entry and at every rate, seeks into and past the fade, the default song,
// song starts that do not depend on what played before, the time line at
// other rates, and the click-free output stage.
#include <cmath>

#include "api_support.h"

namespace {

Player playing(const Bytes& tune, int song, int64_t lengthMs, int64_t fadeMs, int rate = 44100,
               velmo_output_stage stage = VELMO_STAGE_EXACT) {
    Player p = openBytes(tune);
    EXPECT_EQ(velmo_set_output_rate(p.get(), rate), VELMO_OK);
    EXPECT_EQ(velmo_set_output_stage(p.get(), stage), VELMO_OK);
    velmo_play_options o{};
    o.length_ms = lengthMs;
    o.fade_ms = fadeMs;
    EXPECT_EQ(velmo_play_song(p.get(), song, &o), VELMO_OK);
    return p;
}

// Everything a player renders up to its end, in calls of `block` frames.
Pcm renderToEnd(velmo_player* p, size_t block) {
    Pcm out;
    std::vector<int16_t> buf(2 * block);
    for (;;) {
        const size_t got = velmo_render(p, buf.data(), block);
        EXPECT_LE(got, block);
        out.insert(out.end(), buf.begin(), buf.begin() + 2 * std::ptrdiff_t(got));
        if (got < block) break;
    }
    EXPECT_EQ(velmo_render(p, buf.data(), block), 0u);
    return out;
}

}  // namespace

TEST(ApiSong, EndsAtItsLengthAtEveryRate) {
    const struct {
        int rate;
        size_t frames;
    } cases[] = {{44100, 66150}, {48000, 72000}, {8000, 12000}, {192000, 288000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Player p = playing(songsTune(), 1, 1500, 400, c.rate);
        EXPECT_EQ(velmo_song_ended(p.get()), 0);
        const Pcm pcm = renderToEnd(p.get(), 1000);
        EXPECT_EQ(pcm.size(), 2 * c.frames);
        EXPECT_EQ(velmo_song_ended(p.get()), 1);
        EXPECT_EQ(velmo_tell(p.get()), 1500);
        velmo_song_end end;
        ASSERT_EQ(velmo_get_song_end(p.get(), &end), VELMO_OK);
        EXPECT_EQ(end.length_ms, 1500);
        EXPECT_EQ(end.fade_ms, 400);
        EXPECT_EQ(end.source, VELMO_LENGTH_GIVEN);
        EXPECT_EQ(end.ended, 1);
    }
}

// Position and seek share the output's time line at every rate.
TEST(ApiSong, TellCountsDeliveredFrames) {
    const struct {
        int rate;
        size_t frames;
        int64_t ms;
    } cases[] = {{8000, 100, 13}, {8000, 8000, 1000}, {192000, 1920, 10}, {48000, 48000, 1000}, {44100, 441, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.frames) + " frames");
        Player p = openBytes(songsTune());
        ASSERT_EQ(velmo_set_output_rate(p.get(), c.rate), VELMO_OK);
        renderFrames(p.get(), c.frames, 1000);
        EXPECT_EQ(velmo_tell(p.get()), c.ms);
        ASSERT_EQ(velmo_seek(p.get(), 2500), VELMO_OK);
        EXPECT_EQ(velmo_tell(p.get()), 2500);
    }
}

// The fade: the exact output times the gain, cut toward zero, in every
// entry; the frame before the end has the gain 1 / F.
TEST(ApiSong, FadeIsOneCurveInEveryEntry) {
    const Bytes tune = songsTune();
    Player endless = openBytes(tune);
    ASSERT_EQ(velmo_select_song(endless.get(), 1), VELMO_OK);
    const Pcm plain = renderFrames(endless.get(), 44100);
    Player p = playing(tune, 1, 1000, 500);
    const Pcm faded = renderToEnd(p.get(), 4096);
    ASSERT_EQ(faded.size(), plain.size());
    const int64_t fade = 22050;
    for (int64_t f = 0; f < 44100; ++f) {
        const double g = f < 44100 - fade ? 1.0 : double(44100 - f) / double(fade);
        for (int side = 0; side < 2; ++side) {
            const size_t i = size_t(2 * f + side);
            ASSERT_EQ(faded[i], int16_t(plain[i] * g)) << "frame " << f;
        }
    }
    // Float and per-voice output carry the same curve.
    Player q = playing(tune, 1, 1000, 500);
    std::vector<float> fl(2 * 44100);
    ASSERT_EQ(velmo_render_float(q.get(), fl.data(), 44100), 44100u);
    for (size_t i = 0; i < fl.size(); i += 997) EXPECT_NEAR(fl[i] * 32768.0f, faded[i], 1.0f) << i;
    Player r = playing(tune, 1, 1000, 500);
    Pcm mix(2 * 44100), v0(2 * 44100);
    int16_t* voices[VELMO_MAX_VOICES] = {v0.data()};
    ASSERT_EQ(velmo_render_voices(r.get(), mix.data(), voices, 44100), 44100u);
    EXPECT_TRUE(mix == faded);
    Player solo = playing(tune, 1, 1000, 500);
    ASSERT_EQ(velmo_set_voice_mask(solo.get(), 1), VELMO_OK);
    EXPECT_TRUE(renderToEnd(solo.get(), 735) == v0);
}

// A seek into the fade, or anywhere before it, continues exactly as the
// straight render; at or past the end nothing is left. Both stages.
TEST(ApiSong, SeekIntoTheFadeEqualsTheStraightRender) {
    const Bytes tune = songsTune();
    for (velmo_output_stage stage : {VELMO_STAGE_EXACT, VELMO_STAGE_CLICK_FREE}) {
        SCOPED_TRACE(stage);
        Player straight = playing(tune, 2, 3000, 1500, 44100, stage);
        const Pcm whole = renderToEnd(straight.get(), 735);
        ASSERT_EQ(whole.size(), 2u * 132300);
        for (int64_t ms : {0, 600, 1000, 1600, 2999}) {
            SCOPED_TRACE(ms);
            Player p = playing(tune, 2, 3000, 1500, 44100, stage);
            renderFrames(p.get(), 20000, 1000);  // somewhere else first
            ASSERT_EQ(velmo_seek(p.get(), ms), VELMO_OK);
            const Pcm rest = renderToEnd(p.get(), 1000);
            const size_t from = size_t((ms * 441 + 5) / 10);
            ASSERT_EQ(rest.size(), whole.size() - 2 * from);
            EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + 2 * std::ptrdiff_t(from)))
                << "first difference at " << firstDifference(rest, Pcm(whole.begin() + 2 * std::ptrdiff_t(from), whole.end()));
        }
        Player past = playing(tune, 2, 3000, 1500, 44100, stage);
        for (int64_t ms : {3000, 5000}) {
            ASSERT_EQ(velmo_seek(past.get(), ms), VELMO_OK);
            int16_t buf[2 * 16];
            EXPECT_EQ(velmo_render(past.get(), buf, 16), 0u);
            EXPECT_EQ(velmo_song_ended(past.get()), 1);
        }
        ASSERT_EQ(velmo_seek(past.get(), 1600), VELMO_OK);  // and back
        EXPECT_EQ(velmo_song_ended(past.get()), 0);
        EXPECT_EQ(renderToEnd(past.get(), 1000).size(), whole.size() - 2 * 70560);
    }
}

TEST(ApiSong, LibrarysLengthAndDefaultSong) {
    // A stated length ends the song there, without a fade.
    Player p = openBytes(headerOf({"TYPE B", "INIT 2000", "PLAYER 2010", "SONGS 3", "DEFSONG 2", "TIME 0:02",
                                   "TIME 0:01"}) +
                         binaryOf(code::kInitKeepSong, code::kPlayerSweep));
    ASSERT_EQ(velmo_play_song(p.get(), 1, nullptr), VELMO_OK);
    velmo_song_end end;
    ASSERT_EQ(velmo_get_song_end(p.get(), &end), VELMO_OK);
    EXPECT_EQ(end.length_ms, 1000);
    EXPECT_EQ(end.fade_ms, 0);
    EXPECT_EQ(end.source, VELMO_LENGTH_STATED);
    EXPECT_EQ(renderToEnd(p.get(), 1000).size(), 2u * 44100);
    // The default song is the tune's DEFSONG.
    ASSERT_EQ(velmo_play_song(p.get(), VELMO_DEFAULT_SONG, nullptr), VELMO_OK);
    EXPECT_EQ(velmo_current_song(p.get()), 2);
    // Endless on request, and the bad values refused.
    velmo_play_options o{};
    o.length_ms = VELMO_ENDLESS;
    ASSERT_EQ(velmo_play_song(p.get(), 0, &o), VELMO_OK);
    ASSERT_EQ(velmo_get_song_end(p.get(), &end), VELMO_OK);
    EXPECT_EQ(end.length_ms, VELMO_ENDLESS);
    EXPECT_EQ(renderFrames(p.get(), 5 * 44100, 44100).size(), 2u * 5 * 44100);
    const velmo_play_options bad[] = {{-2, 0, {}}, {VELMO_MAX_TIME_MS + 1, 0, {}}, {0, -2, {}}, {0, 0, {1001, 0, 0, {}}}};
    for (const auto& b : bad) EXPECT_EQ(velmo_play_song(p.get(), 0, &b), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_play_song(p.get(), 3, nullptr), VELMO_ERROR_NO_SONG);
    EXPECT_EQ(velmo_play_song(nullptr, 0, nullptr), VELMO_ERROR_ARGUMENT);
}

// A song starts from the machine as the load left it: selecting song 0 right
// after the open, or after another song, gives what the opened player gives.
TEST(ApiSong, SongStartsDoNotDependOnWhatPlayedBefore) {
    const Bytes tune = countingTune();
    Player opened = openBytes(tune);
    const Pcm first = renderFrames(opened.get(), 4410);
    Player selected = openBytes(tune);
    ASSERT_EQ(velmo_select_song(selected.get(), 0), VELMO_OK);
    EXPECT_TRUE(renderFrames(selected.get(), 4410) == first);
    Player after = openBytes(tune);
    ASSERT_EQ(velmo_select_song(after.get(), 1), VELMO_OK);
    const Pcm second = renderFrames(after.get(), 4410);
    EXPECT_FALSE(second == first);
    velmo_play_options oneSecond{};
    oneSecond.length_ms = 1000;
    ASSERT_EQ(velmo_play_song(after.get(), 0, &oneSecond), VELMO_OK);
    EXPECT_TRUE(renderFrames(after.get(), 4410) == first);
    ASSERT_EQ(velmo_select_song(after.get(), 1), VELMO_OK);
    EXPECT_TRUE(renderFrames(after.get(), 4410) == second);
    // The plug-in's way, on the machine as it stands, carries them over.
    Player inPlace = openBytes(tune);
    ASSERT_EQ(velmo_select_song_in_place(inPlace.get(), 0), VELMO_OK);
    EXPECT_FALSE(renderFrames(inPlace.get(), 4410) == first);
    EXPECT_EQ(velmo_select_song_in_place(inPlace.get(), 2), VELMO_ERROR_NO_SONG);
}

// The click-free stage: silence is 0, a song starts at 0 and fades to 0, and
// its output is the exact output without its DC level.
TEST(ApiSong, ClickFreeStageRemovesTheLevel) {
    Player p = playing(songsTune(), 1, 4000, 1000, 44100, VELMO_STAGE_CLICK_FREE);
    EXPECT_EQ(velmo_get_output_stage(p.get()), VELMO_STAGE_CLICK_FREE);
    const Pcm pcm = renderToEnd(p.get(), 1000);
    ASSERT_EQ(pcm.size(), 2u * 176400);
    EXPECT_EQ(pcm[0], 0);
    EXPECT_EQ(pcm[1], 0);
    EXPECT_EQ(pcm[pcm.size() - 1], 0);
    EXPECT_EQ(pcm[pcm.size() - 2], 0);
    // After its first second the level is gone: the mean of the next second
    // is within a few steps of 0, while the exact output sits far below.
    double sum = 0;
    for (size_t i = 2 * 44100; i < 4 * 44100; ++i) sum += pcm[i];
    EXPECT_LT(std::fabs(sum / (2 * 44100)), 64.0);
    Player exact = playing(songsTune(), 1, 4000, 1000);
    const Pcm raw = renderToEnd(exact.get(), 1000);
    double rawSum = 0;
    for (size_t i = 2 * 44100; i < 4 * 44100; ++i) rawSum += raw[i];
    EXPECT_LT(rawSum / (2 * 44100), -4096.0);
    // A tune that plays nothing is all 0.
    Player quiet = openBytes(headerOf({"TYPE B", "INIT 2000", "PLAYER 2010"}) + binaryOf({0x60}, {0x60}));
    ASSERT_EQ(velmo_set_output_stage(quiet.get(), VELMO_STAGE_CLICK_FREE), VELMO_OK);
    ASSERT_EQ(velmo_select_song(quiet.get(), 0), VELMO_OK);
    const Pcm silent = renderFrames(quiet.get(), 44100);
    EXPECT_TRUE(isSilent(silent));
    EXPECT_EQ(silent[0], 0);
    EXPECT_EQ(velmo_set_output_stage(quiet.get(), velmo_output_stage(2)), VELMO_ERROR_ARGUMENT);
}

// In the click-free stage a seek anywhere, across the filter's block
// starts, and renders in any block sizes give the straight render's bytes;
// switching the stage keeps the position.
TEST(ApiSong, ClickFreeSeeksAndBlocksAreExact) {
    const Bytes tune = stereoTune();
    Player straight = playing(tune, 0, 5000, 0, 44100, VELMO_STAGE_CLICK_FREE);
    const Pcm whole = renderToEnd(straight.get(), 735);
    for (size_t block : {size_t(1), size_t(1000), size_t(4096)}) {
        Player p = playing(tune, 0, 5000, 0, 44100, VELMO_STAGE_CLICK_FREE);
        EXPECT_TRUE(renderToEnd(p.get(), block) == whole) << "blocks of " << block;
    }
    for (int64_t ms : {743, 744, 1486, 1500, 3100, 4990}) {
        Player p = playing(tune, 0, 5000, 0, 44100, VELMO_STAGE_CLICK_FREE);
        renderFrames(p.get(), 150000, 4000);
        ASSERT_EQ(velmo_seek(p.get(), ms), VELMO_OK);
        const size_t from = size_t((ms * 441 + 5) / 10);
        const Pcm rest = renderToEnd(p.get(), 1000);
        EXPECT_TRUE(rest == Pcm(whole.begin() + 2 * std::ptrdiff_t(from), whole.end())) << "seek to " << ms;
    }
    Player p = playing(tune, 0, 5000, 0, 44100, VELMO_STAGE_EXACT);
    renderFrames(p.get(), 100000, 1000);
    ASSERT_EQ(velmo_set_output_stage(p.get(), VELMO_STAGE_CLICK_FREE), VELMO_OK);
    EXPECT_EQ(velmo_tell(p.get()), 2268);
    EXPECT_TRUE(renderToEnd(p.get(), 1000) == Pcm(whole.begin() + 200000, whole.end()));
}

// A rate change or a voice-mask change in mid-song keeps the end and the
// fade where they were in time.
TEST(ApiSong, EndAndFadeHoldAcrossRateAndMaskChanges) {
    Player p = playing(songsTune(), 1, 2000, 1000);
    renderFrames(p.get(), 44100, 1000);
    ASSERT_EQ(velmo_set_output_rate(p.get(), 48000), VELMO_OK);
    ASSERT_EQ(velmo_set_voice_mask(p.get(), 0x3), VELMO_OK);
    const Pcm rest = renderToEnd(p.get(), 1000);
    EXPECT_EQ(rest.size(), 2u * 48000);
    EXPECT_EQ(velmo_tell(p.get()), 2000);
    // Half way through the fade on entry, to a gain of 1/48000 at the end.
    int peakFirst = 0, peakLast = 0;
    for (size_t i = 0; i < 2 * 4800; ++i) peakFirst = std::max(peakFirst, std::abs(int(rest[i])));
    for (size_t i = rest.size() - 2 * 480; i < rest.size(); ++i) peakLast = std::max(peakLast, std::abs(int(rest[i])));
    EXPECT_GT(peakFirst, 4000);
    EXPECT_LT(peakLast, 400);
}
