// SPDX-License-Identifier: MIT
// Seeking within a song: after velmo_seek the output is exactly what a
// straight render from the song's start gives there, forward and backward,
// from snapshots taken while rendering or while detecting, in every player
// type, mono and stereo.
#include "time_support.h"

namespace {

struct SeekCase {
    const char* name;
    Bytes tune;
    int song;
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

std::vector<SeekCase> seekCases() {
    return {
        {"type B", readBytes(timeFixture("loops_b")), 3},
        {"type C", readBytes(timeFixture("loops_c")), 3},
        {"type D, main program running on", readBytes(timeFixture("loops_d")), 3},
        {"type S", readBytes(timeFixture("loops_s")), 0},
        {"RANDOM every period", readBytes(timeFixture("loops_b")), 4},
        {"demo song 1", readBytes(bundledTune("demo.qem")), 0},
        {"demo song 2", readBytes(bundledTune("demo.qem")), 1},
        {"stereo demo", readBytes(bundledTune("stereo.qem")), 0},
        {"stereo, FASTPLAY 156", withLines(timeFixture("loops_b"), "STEREO\r\nFASTPLAY 156\r\n"), 3},
        // Periods of about 113,400 entries: snapshots from before the ring
        // grew and from a detection's full-size ring.
        {"stereo, FASTPLAY 20000", withLines(timeFixture("loops_d"), "STEREO\r\nFASTPLAY 20000\r\n"), 3},
    };
}

constexpr int64_t kReferenceSeconds = 32;
constexpr int64_t kWindow = kFramesPerSecond / 4;

Player openSongBytes(const Bytes& tune, int song) {
    Player p = openBytes(tune);
    if (p) {
        EXPECT_EQ(velmo_select_song(p.get(), song), VELMO_OK);
    }
    return p;
}

// The window of the reference at a time, as a straight render gives it.
Pcm referenceAt(const Pcm& reference, int64_t ms) {
    const int64_t first = msToFrames(ms);
    return Pcm(reference.begin() + 2 * first, reference.begin() + 2 * (first + kWindow));
}

class Seek : public ::testing::TestWithParam<SeekCase> {
protected:
    void SetUp() override {
        Player straight = openSongBytes(GetParam().tune, GetParam().song);
        ASSERT_NE(straight, nullptr);
        reference = renderFrames(straight.get(), kReferenceSeconds * kFramesPerSecond, kReferenceSeconds * kFramesPerSecond);
        ASSERT_TRUE(anyMoves(reference));
    }
    // Seeks and compares the next window with the straight render.
    void seekAndCompare(velmo_player* p, int64_t ms) {
        SCOPED_TRACE("seek to " + std::to_string(ms) + " ms");
        ASSERT_EQ(velmo_seek(p, ms), VELMO_OK);
        EXPECT_EQ(velmo_tell(p), ms);
        const Pcm got = renderFrames(p, kWindow);
        const Pcm want = referenceAt(reference, ms);
        EXPECT_TRUE(got == want) << "first difference at frame " << firstDifference(got, want);
    }
    Pcm reference;
};

TEST_P(Seek, ForwardAndBackwardGiveTheStraightRender) {
    Player p = openSongBytes(GetParam().tune, GetParam().song);
    ASSERT_NE(p, nullptr);
    for (int64_t ms : {12000, 3000, 29000, 0, 15500, 15499, 7, 31000, 100, 20000, 19999, 1}) seekAndCompare(p.get(), ms);
    // Renders of odd sizes in between, then back again.
    ASSERT_EQ(velmo_seek(p.get(), 4321), VELMO_OK);
    const Pcm odd = renderFrames(p.get(), 3 * kFramesPerSecond + 17, 1000);
    const int64_t from = msToFrames(4321);
    EXPECT_TRUE(odd == Pcm(reference.begin() + 2 * from, reference.begin() + 2 * (from + 3 * kFramesPerSecond + 17)));
    seekAndCompare(p.get(), 5000);
    seekAndCompare(p.get(), 4400);
}

// A detection of the song being played leaves snapshots along the way.
TEST_P(Seek, AfterDetectionGiveTheStraightRender) {
    Player p = openSongBytes(GetParam().tune, GetParam().song);
    ASSERT_NE(p, nullptr);
    velmo_detection d;
    ASSERT_EQ(velmo_detect_length(p.get(), GetParam().song, 30000, &d), VELMO_OK);
    EXPECT_EQ(velmo_tell(p.get()), 0);
    for (int64_t ms : {25000, 2500, 31500, 30000, 8888, 0}) seekAndCompare(p.get(), ms);
}

// The song being played, started again after a detection and some of it
// played: it starts as a fresh player starts it, and the detection's
// snapshots still give the straight render.
TEST_P(Seek, StartedAgainAfterDetection) {
    Player p = openSongBytes(GetParam().tune, GetParam().song);
    ASSERT_NE(p, nullptr);
    velmo_detection d;
    ASSERT_EQ(velmo_detect_length(p.get(), GetParam().song, 30000, &d), VELMO_OK);
    renderFrames(p.get(), 3 * kFramesPerSecond + 123, 1000);
    ASSERT_EQ(velmo_select_song(p.get(), GetParam().song), VELMO_OK);
    EXPECT_EQ(velmo_tell(p.get()), 0);
    const Pcm start = renderFrames(p.get(), kWindow);
    EXPECT_TRUE(start == referenceAt(reference, 0)) << "first difference at frame "
                                                    << firstDifference(start, referenceAt(reference, 0));
    for (int64_t ms : {27000, 1500, 31500, 0}) seekAndCompare(p.get(), ms);
}

INSTANTIATE_TEST_SUITE_P(Tunes, Seek, ::testing::ValuesIn(seekCases()));

// A tune whose periods make no sound for a while (the engine gives up on a
// render part after kEmptyPeriodLimit of them and holds the last level for
// the rest of the part): a seek to any frame, on the render parts' grid or
// off it, and renders cut in any size give the straight render, in both
// output stages.
TEST(SeekSilentPeriods, AnyFrameAndAnyCutGiveTheStraightRender) {
    const Bytes tune = readBytes(std::string(VELMO_FUZZ_FINDINGS) + "/seek-differs-after-empty-periods.qem");
    for (const velmo_output_stage stage : {VELMO_STAGE_EXACT, VELMO_STAGE_CLICK_FREE}) {
        SCOPED_TRACE(stage == VELMO_STAGE_EXACT ? "exact" : "click-free");
        auto open = [&] {
            Player p = openBytes(tune);
            EXPECT_EQ(velmo_set_output_stage(p.get(), stage), VELMO_OK);
            velmo_play_options endless{};
            endless.length_ms = VELMO_ENDLESS;
            EXPECT_EQ(velmo_play_song(p.get(), 0, &endless), VELMO_OK);
            return p;
        };
        Player straight = open();
        ASSERT_NE(straight, nullptr);
        const int64_t total = 3 * kFramesPerSecond;
        const Pcm reference = renderFrames(straight.get(), total, total);
        ASSERT_TRUE(anyMoves(reference));
        // The part the engine gives up on first holds from a frame that is
        // no multiple of the part length: the cases cut around it.
        for (int64_t ms : {10, 17, 33, 50, 100, 1234, 0}) {
            SCOPED_TRACE("seek to " + std::to_string(ms) + " ms");
            Player p = open();
            ASSERT_EQ(velmo_seek(p.get(), ms), VELMO_OK);
            const int64_t at = msToFrames(ms);
            const Pcm got = renderFrames(p.get(), 2000);
            const Pcm want(reference.begin() + 2 * at, reference.begin() + 2 * (at + 2000));
            EXPECT_TRUE(got == want) << "first difference at frame " << firstDifference(got, want);
        }
        for (int64_t block : {1, 100, 734, 736, 1000, 4410}) {
            SCOPED_TRACE("blocks of " + std::to_string(block));
            Player p = open();
            const Pcm got = renderFrames(p.get(), total, block);
            EXPECT_TRUE(got == reference) << "first difference at frame " << firstDifference(got, reference);
        }
    }
}

TEST(SeekFar, ThreeMinutesIntoTheDemo) {
    const std::string demo = bundledTune("demo.qem");
    Player straight = openSong(demo, 1);
    Player p = openSong(demo, 1);
    ASSERT_TRUE(straight && p);
    const int64_t at = msToFrames(180000);
    const Pcm all = renderFrames(straight.get(), at + kWindow, at + kWindow);
    ASSERT_EQ(velmo_seek(p.get(), 180000), VELMO_OK);
    EXPECT_TRUE(renderFrames(p.get(), kWindow) == Pcm(all.begin() + 2 * at, all.end()));
    ASSERT_EQ(velmo_seek(p.get(), 179000), VELMO_OK);
    const int64_t back = msToFrames(179000);
    EXPECT_TRUE(renderFrames(p.get(), kWindow) == Pcm(all.begin() + 2 * back, all.begin() + 2 * (back + kWindow)));
}

// A song start begins a new time line, from the machine as the song before
// left it; a load drops it.
TEST(SeekSongs, EachSongHasItsOwnTimeLine) {
    const std::string demo = bundledTune("demo.qem");
    Player p = openSong(demo, 1);
    Player song0 = openSong(demo, 1);
    ASSERT_TRUE(p && song0);
    renderFrames(song0.get(), msToFrames(9000));
    ASSERT_EQ(velmo_select_song(song0.get(), 0), VELMO_OK);
    const Pcm reference = renderFrames(song0.get(), 6 * kFramesPerSecond);
    ASSERT_EQ(velmo_seek(p.get(), 9000), VELMO_OK);
    ASSERT_EQ(velmo_select_song(p.get(), 0), VELMO_OK);
    EXPECT_EQ(velmo_tell(p.get()), 0);
    ASSERT_EQ(velmo_seek(p.get(), 5000), VELMO_OK);
    const int64_t at = msToFrames(5000);
    EXPECT_TRUE(renderFrames(p.get(), kWindow) ==
                Pcm(reference.begin() + 2 * at, reference.begin() + 2 * (at + kWindow)));
    const Bytes stereo = readBytes(bundledTune("stereo.qem"));
    ASSERT_EQ(velmo_load_memory(p.get(), stereo.data(), stereo.size()), VELMO_OK);
    EXPECT_EQ(velmo_tell(p.get()), 0);
    renderFrames(p.get(), 1000);
    EXPECT_EQ(velmo_tell(p.get()), 23) << "1000 frames";
}

// With voices muted a seek gives what a straight render with the same mask
// gives, from the snapshots of the player's own renders; a detection, which
// hears every voice, leaves none to such a player.
TEST(SeekVoices, MutedVoicesSeekExactly) {
    const std::string demo = bundledTune("demo.qem");
    Player straight = openSong(demo, 1);
    Player p = openSong(demo, 1);
    ASSERT_TRUE(straight && p);
    for (velmo_player* player : {straight.get(), p.get()}) ASSERT_EQ(velmo_set_voice_mask(player, 0x05), VELMO_OK);
    const Pcm reference = renderFrames(straight.get(), 20 * kFramesPerSecond, 20 * kFramesPerSecond);
    velmo_detection d;
    ASSERT_EQ(velmo_detect_length(p.get(), 1, 0, &d), VELMO_OK);
    // Every millisecond around the first snapshots: some land just after a
    // snapshot, where a machine from elsewhere would still show its filter.
    std::vector<int64_t> targets = {15000, 4000, 19000, 2500};
    for (int64_t ms = 995; ms < 1040; ++ms) targets.push_back(ms);
    for (int64_t ms = 2995; ms < 3040; ++ms) targets.push_back(ms);
    for (int64_t ms : targets) {
        SCOPED_TRACE(ms);
        ASSERT_EQ(velmo_seek(p.get(), ms), VELMO_OK);
        const int64_t at = msToFrames(ms);
        const Pcm got = renderFrames(p.get(), 200);
        const Pcm want(reference.begin() + 2 * at, reference.begin() + 2 * (at + 200));
        EXPECT_TRUE(got == want) << "first difference at frame " << firstDifference(got, want);
    }
}

// The longest position is a position like any other: a seek there is taken,
// and on a song with an end short of it, leaves nothing to render. One
// millisecond more is refused and leaves the position where it was.
TEST(SeekErrors, TheLongestPositionIsAccepted) {
    Player p = openPath(timeFixture("loops_b"));
    ASSERT_NE(p, nullptr);
    velmo_play_options options{};
    options.length_ms = 2000;
    ASSERT_EQ(velmo_play_song(p.get(), 0, &options), VELMO_OK);
    renderFrames(p.get(), 441);
    EXPECT_EQ(velmo_seek(p.get(), VELMO_MAX_TIME_MS + 1), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_tell(p.get()), 10);
    ASSERT_EQ(velmo_seek(p.get(), VELMO_MAX_TIME_MS), VELMO_OK);
    EXPECT_EQ(velmo_tell(p.get()), 2000);
    EXPECT_EQ(velmo_song_ended(p.get()), 1);
    int16_t pcm[2 * 100];
    EXPECT_EQ(velmo_render(p.get(), pcm, 100), 0u);
}

TEST(SeekErrors, BadArgumentsChangeNothing) {
    Player p = openPath(timeFixture("loops_b"));
    ASSERT_NE(p, nullptr);
    renderFrames(p.get(), kFramesPerSecond);
    EXPECT_EQ(velmo_seek(nullptr, 0), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_seek(p.get(), -1), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_seek(p.get(), VELMO_MAX_TIME_MS + 1), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_seek(p.get(), INT64_MIN), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_tell(p.get()), 1000);
    EXPECT_EQ(velmo_tell(nullptr), -1);
    Player empty(velmo_create());
    EXPECT_EQ(velmo_seek(empty.get(), 0), VELMO_ERROR_NO_TUNE);
    EXPECT_EQ(velmo_tell(empty.get()), -1);
    ASSERT_EQ(velmo_load_file(p.get(), nullptr), VELMO_ERROR_NO_FILE_NAME);
    EXPECT_EQ(velmo_seek(p.get(), 0), VELMO_ERROR_NO_TUNE);
    EXPECT_EQ(velmo_tell(p.get()), -1);
}

}  // namespace
