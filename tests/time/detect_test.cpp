// SPDX-License-Identifier: MIT
// Loop and silence detection through the C interface: the test tunes that
// loop after known numbers of periods in every player type, the bundled
// demo songs with the loop points their sources give, tunes that fall
// silent, and tunes that never repeat.
#include <cmath>

#include "machine_support.h"
#include "player/detect.h"
#include "time_support.h"

namespace {

struct LoopCase {
    const char* name;
    std::string path;
    int song;
    int32_t startPeriods, loopPeriods;
    double periodMs;
    bool settlesAtOnce;  // the machine's state repeats within a few periods of the loop's end
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

std::vector<LoopCase> loopCases() {
    std::vector<LoopCase> cases;
    // The songs of loop_tick.inc: intro and loop in periods.
    const struct {
        int song;
        int32_t intro, loop;
    } songs[] = {{0, 0, 50}, {1, 100, 37}, {2, 5, 1}, {3, 300, 700}};
    for (const char* type : {"loops_b", "loops_c", "loops_d"})
        for (const auto& s : songs)
            cases.push_back({type, timeFixture(type), s.song, s.intro, s.loop, kPeriodMs, true});
    // Type S counts from its second period on.
    cases.push_back({"loops_s", timeFixture("loops_s"), 0, 1, 50, kTypeSPeriodMs, true});
    // demo.s: song 1 plays two order entries of intro (32 rows of 6 frames
    // each) and loops over eight; song 2 loops over all eight of its
    // entries at 7 frames a row, from the start. (The player's bookkeeping
    // of song 2 catches up with its second pass only some way into it.)
    cases.push_back({"demo song 1", bundledTune("demo.qem"), 0, 2 * 32 * 6, 8 * 32 * 6, kPeriodMs, true});
    cases.push_back({"demo song 2", bundledTune("demo.qem"), 1, 0, 8 * 32 * 7, kPeriodMs, false});
    return cases;
}

class DetectLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(DetectLoop, FindsTheLoopOfTheSource) {
    const LoopCase& c = GetParam();
    SCOPED_TRACE(std::string(c.name) + " song " + std::to_string(c.song));
    Player p = openPath(c.path);
    ASSERT_NE(p, nullptr);
    velmo_detection d;
    ASSERT_EQ(velmo_detect_length(p.get(), c.song, 0, &d), VELMO_OK);
    ASSERT_EQ(d.kind, VELMO_DETECT_LOOP);
    EXPECT_EQ(d.loop_start_periods, c.startPeriods);
    EXPECT_EQ(d.loop_periods, c.loopPeriods);
    EXPECT_LE(std::abs(d.loop_start_ms - c.startPeriods * c.periodMs), 1.0) << d.loop_start_ms;
    EXPECT_LE(std::abs(d.loop_length_ms - c.loopPeriods * c.periodMs), 1.0) << d.loop_length_ms;
    EXPECT_GE(d.searched_ms, d.loop_start_ms + d.loop_length_ms);
    if (c.settlesAtOnce) {
        EXPECT_LE(d.searched_ms, d.loop_start_ms + d.loop_length_ms + 3 * c.periodMs + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Tunes, DetectLoop, ::testing::ValuesIn(loopCases()));

// A loop's length is its scanlines in ms, rounded to the nearest: 50
// periods of 312 lines are 15600 lines, 1002.79 ms, so 1003 (not 1002).
TEST(DetectLoopLength, IsRoundedToTheNearestMillisecond) {
    Player p = openPath(timeFixture("loops_b"));
    ASSERT_NE(p, nullptr);
    velmo_detection d;
    ASSERT_EQ(velmo_detect_length(p.get(), 0, 0, &d), VELMO_OK);
    ASSERT_EQ(d.kind, VELMO_DETECT_LOOP);
    ASSERT_EQ(d.loop_periods, 50);
    EXPECT_EQ(d.loop_length_ms, 1003);
    EXPECT_EQ(d.loop_length_ms, std::lround(50 * kPeriodMs));
}

// silence.s: 100 periods of a tone, then silence that stays.
TEST(DetectSilence, FindsWhereTheToneEnds) {
    const struct {
        int song;
        const char* how;
        bool waits;  // the machine runs on: five quiet seconds decide
    } cases[] = {{0, "everything stops", false},
                 {1, "volume 0, a counter runs on", true},
                 {2, "a fixed volume-only level, a counter runs on", true}};
    Player p = openPath(timeFixture("silence"));
    ASSERT_NE(p, nullptr);
    const double toneEnd = 100 * kPeriodMs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        velmo_detection d;
        ASSERT_EQ(velmo_detect_length(p.get(), c.song, 0, &d), VELMO_OK);
        ASSERT_EQ(d.kind, VELMO_DETECT_SILENCE);
        // The output settles within a few samples of the write.
        EXPECT_GE(d.silence_ms, std::floor(toneEnd));
        EXPECT_LE(d.silence_ms, std::ceil(toneEnd) + 1);
        if (c.waits) {
            EXPECT_GE(d.searched_ms, d.silence_ms + VELMO_SILENCE_MS);
            EXPECT_LE(d.searched_ms, d.silence_ms + VELMO_SILENCE_MS + 21);
        } else {
            EXPECT_LE(d.searched_ms, d.silence_ms + 3 * kPeriodMs) << "the frozen machine decides at once";
        }
    }
    // A shorter quiet stretch decides sooner; one longer than the limit never.
    velmo_detect_options options{};
    options.silence_ms = 1000;
    velmo_detection d;
    ASSERT_EQ(velmo_detect_length_with(p.get(), 1, &options, &d), VELMO_OK);
    EXPECT_EQ(d.kind, VELMO_DETECT_SILENCE);
    EXPECT_LE(d.searched_ms, d.silence_ms + 1000 + 21);
    options.silence_ms = 9000;
    options.limit_ms = 8000;
    ASSERT_EQ(velmo_detect_length_with(p.get(), 1, &options, &d), VELMO_OK);
    EXPECT_EQ(d.kind, VELMO_DETECT_NONE);
}

// The silence rule is checked at period ends: a quiet stretch that reaches
// exactly silence_ms at a period's end ends the song at that period, and one
// frame longer a period later. Below the C interface, so that the stretch's
// length can be any number of frames. Song 1 keeps a counter running in
// memory, so no loop decides first.
TEST(DetectSilence, AStretchReachingTheLengthAtAPeriodEndEndsThere) {
    auto detect = [](int64_t silenceFrames, std::vector<int64_t>* periodEnds) {
        const std::unique_ptr<Machine> m = machineFor(timeFixture("silence"), 1);
        machine_HearEveryVoice(*m);
        PeriodEndListener listener{[](void* ends, const Machine&, int64_t frame) {
                                       static_cast<std::vector<int64_t>*>(ends)->push_back(frame);
                                   },
                                   periodEnds};
        DetectOutcome out{};
        EXPECT_TRUE(player_DetectLength(*m, {20 * kFramesPerSecond, silenceFrames, VELMO_SILENCE_LEVEL},
                                        periodEnds ? &listener : nullptr, out));
        EXPECT_EQ(out.kind, DetectKind::kSilence);
        return out;
    };
    std::vector<int64_t> ends;
    const DetectOutcome first = detect(5 * kFramesPerSecond, &ends);
    const int64_t quiet = first.silenceFrame;
    // The first period end a second or more into the silence.
    size_t k = 0;
    while (k < ends.size() && ends[k] - quiet < kFramesPerSecond) ++k;
    ASSERT_LT(k + 1, ends.size());
    const int64_t exact = ends[k] - quiet;

    const DetectOutcome atEnd = detect(exact, nullptr);
    EXPECT_EQ(atEnd.silenceFrame, quiet);
    EXPECT_EQ(atEnd.searchedFrames, ends[k]) << "taken at the period where the stretch reaches the length";
    const DetectOutcome oneMore = detect(exact + 1, nullptr);
    EXPECT_EQ(oneMore.silenceFrame, quiet);
    EXPECT_EQ(oneMore.searchedFrames, ends[k + 1]);
}

// A tune that plays every period's RANDOM value never comes round again;
// neither does a loop longer than the limit.
TEST(DetectNothing, WithinTheLimit) {
    const struct {
        const char* tune;
        int song;
        int64_t limit;
    } cases[] = {{"loops_b", 4, 20000}, {"loops_d", 4, 20000}, {"loops_b", 3, 15000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tune) + " song " + std::to_string(c.song));
        Player p = openPath(timeFixture(c.tune));
        ASSERT_NE(p, nullptr);
        velmo_detection d;
        ASSERT_EQ(velmo_detect_length(p.get(), c.song, c.limit, &d), VELMO_OK);
        EXPECT_EQ(d.kind, VELMO_DETECT_NONE);
        EXPECT_GE(d.searched_ms, c.limit);
        EXPECT_LE(d.searched_ms, c.limit + 21);
    }
}

// Detection plays a copy of the song: the player goes on exactly where it
// was, and the result does not depend on where that is, nor on whether the
// song is the one being played.
TEST(DetectLength, LeavesThePlayerAsItWas) {
    const std::string demo = bundledTune("demo.qem");
    Player quiet = openSong(demo, 1);
    Player busy = openSong(demo, 1);
    ASSERT_TRUE(quiet && busy);
    const Pcm before = renderFrames(quiet.get(), 3 * kFramesPerSecond);
    EXPECT_EQ(renderFrames(busy.get(), 3 * kFramesPerSecond), before);

    velmo_detection fresh, here, other;
    Player reference = openPath(demo);
    ASSERT_EQ(velmo_detect_length(reference.get(), 1, 0, &fresh), VELMO_OK);
    ASSERT_EQ(velmo_detect_length(busy.get(), 1, 0, &here), VELMO_OK);
    ASSERT_EQ(velmo_detect_length(busy.get(), 0, 0, &other), VELMO_OK);
    EXPECT_EQ(velmo_tell(busy.get()), 3000);
    EXPECT_EQ(velmo_current_song(busy.get()), 1);
    const Pcm next = renderFrames(quiet.get(), 2 * kFramesPerSecond);
    EXPECT_EQ(renderFrames(busy.get(), 2 * kFramesPerSecond), next) << "the player went on undisturbed";

    EXPECT_EQ(here.kind, fresh.kind);
    EXPECT_EQ(here.loop_start_periods, fresh.loop_start_periods);
    EXPECT_EQ(here.loop_periods, fresh.loop_periods);
    EXPECT_EQ(here.loop_start_ms, fresh.loop_start_ms);
    EXPECT_EQ(here.loop_length_ms, fresh.loop_length_ms);
    EXPECT_EQ(other.loop_start_periods, 2 * 32 * 6) << "song 1, started from the load as a selection starts it";
}

// Detection listens to every voice, whatever the player's voice mask: with
// the tone's voice muted, the silence still begins where the tone ends, and
// loops are found as before.
TEST(DetectLength, IndependentOfTheVoiceMask) {
    const struct {
        const char* tune;
        int song;
    } cases[] = {{"silence", 0}, {"silence", 2}, {"loops_b", 3}, {"loops_d", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tune) + " song " + std::to_string(c.song));
        Player all = openSong(timeFixture(c.tune), c.song);
        Player muted = openSong(timeFixture(c.tune), c.song);
        ASSERT_TRUE(all && muted);
        for (uint32_t mask : {0u, 0x0Eu, 0x01u}) {
            ASSERT_EQ(velmo_set_voice_mask(muted.get(), mask), VELMO_OK);
            velmo_detection a, m;
            ASSERT_EQ(velmo_detect_length(all.get(), c.song, 30000, &a), VELMO_OK);
            ASSERT_EQ(velmo_detect_length(muted.get(), c.song, 30000, &m), VELMO_OK);
            EXPECT_EQ(m.kind, a.kind) << "mask " << mask;
            EXPECT_EQ(m.silence_ms, a.silence_ms);
            EXPECT_EQ(m.loop_start_periods, a.loop_start_periods);
            EXPECT_EQ(m.loop_periods, a.loop_periods);
            EXPECT_EQ(m.searched_ms, a.searched_ms);
        }
    }
}

TEST(DetectLength, RefusesBadArguments) {
    Player p = openPath(timeFixture("loops_b"));
    ASSERT_NE(p, nullptr);
    Player empty(velmo_create());
    const Bytes noInit = {'Q', 'E', 'M', '\n', 'T', 'Y', 'P', 'E', ' ', 'B', '\n', 'P', 'L', 'A',
                          'Y', 'E', 'R', ' ', '2', '0', '0', '0', '\n'};
    Player unplayable(velmo_create());
    EXPECT_EQ(velmo_load_memory(unplayable.get(), noInit.data(), noInit.size()), VELMO_ERROR_B_NEEDS_INIT);
    velmo_detection d{};
    velmo_detect_options options{};
    auto with = [&](int64_t limit, int64_t silence, int32_t level) {
        options = {limit, silence, level};
        return velmo_detect_length_with(p.get(), 0, &options, &d);
    };
    EXPECT_EQ(velmo_detect_length(nullptr, 0, 0, &d), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_detect_length(p.get(), 0, 0, nullptr), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_detect_length(p.get(), -1, 0, &d), VELMO_ERROR_NO_SONG);
    EXPECT_EQ(velmo_detect_length(p.get(), 5, 0, &d), VELMO_ERROR_NO_SONG);
    EXPECT_EQ(velmo_detect_length(p.get(), 0, -1, &d), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_detect_length(p.get(), 0, VELMO_MAX_TIME_MS + 1, &d), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_detect_length(p.get(), 0, INT64_MAX, &d), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(with(0, -1, 0), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(with(0, VELMO_MAX_TIME_MS + 1, 0), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(with(0, 0, -1), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(with(0, 0, 65536), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_detect_length(empty.get(), 0, 0, &d), VELMO_ERROR_NO_TUNE);
    EXPECT_EQ(velmo_detect_length(unplayable.get(), 0, 0, &d), VELMO_ERROR_NO_TUNE);
    // The largest values are accepted; NULL options are the defaults.
    EXPECT_EQ(with(1, VELMO_MAX_TIME_MS, 65535), VELMO_OK);
    EXPECT_EQ(d.kind, VELMO_DETECT_NONE);
    EXPECT_EQ(velmo_detect_length_with(p.get(), 0, nullptr, &d), VELMO_OK);
    EXPECT_EQ(d.kind, VELMO_DETECT_LOOP);
}

}  // namespace
