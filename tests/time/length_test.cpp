// SPDX-License-Identifier: MIT
// Song lengths: what each song's TIME line states, and the length a render
// uses when the user gives none.
#include <cmath>

#include "time_support.h"

namespace {

struct StatedCase {
    const char* what;
    std::string lines;  // header lines after "QEM"
    std::vector<int64_t> stated;  // per song
};

// A tune that plays, with the given header lines.
Bytes tuneWith(const std::string& lines) { return withLines(timeFixture("loops_b"), lines); }

// The SONGS line comes after these lines in the fixture's header (SONGS 5),
// unless a case gives its own first; the last SONGS line counts.
const StatedCase kStatedCases[] = {
    {"one TIME line: the first song's", "TIME 1:00\r\n", {60000, -1, -1, -1, -1}},
    {"one per song, in order", "TIME 0:01\r\nTIME 0:02\r\nTIME 0:03\r\nTIME 0:04\r\nTIME 0:05\r\n",
     {1000, 2000, 3000, 4000, 5000}},
    {"more TIME lines than songs: the rest are ignored",
     "TIME 0:01\r\nTIME 0:02\r\nTIME 0:03\r\nTIME 0:04\r\nTIME 0:05\r\nTIME 0:06\r\nTIME 0:07\r\n",
     {1000, 2000, 3000, 4000, 5000}},
    {"a line the text shows takes its song's place even when it is no length",
     "TIME 0:00\r\nTIME -2:30\r\nTIME 3:25.5\r\n", {-1, -1, 205000, -1, -1}},
    {"a line the text does not show takes no place",
     "TIME 2\r\nTIME 0:10\r\nTIME 1:-1\r\nTIME -1:30\r\nTIME :30\r\nTIME 0:20\r\ntime 0:30\r\nTIME\t0:40\r\n",
     {10000, 20000, -1, -1, -1}},
    {"an information line that looks like the loader's is no TIME line", "Time in sec 99\r\nTIME 0:42\r\n",
     {42000, -1, -1, -1, -1}},
    {"TIME lines anywhere in the header, before and after SONGS", "TIME 0:09\r\nSONGS 2\r\nTIME 0:08\r\n",
     {9000, 8000, -1, -1, -1}},
};

TEST(StatedLength, TheNthTimeLineIsSongN) {
    for (const StatedCase& c : kStatedCases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = tuneWith(c.lines);
        velmo_status status;
        velmo_info* read = velmo_read_info_memory(bytes.data(), bytes.size(), &status);
        ASSERT_NE(read, nullptr) << velmo_status_text(status);
        Player p = openBytes(bytes);
        ASSERT_NE(p, nullptr);
        const velmo_info* held = velmo_get_info(p.get());
        ASSERT_EQ(read->songs, 5);
        for (const velmo_info* info : {static_cast<const velmo_info*>(read), held}) {
            ASSERT_NE(info->stated_ms, nullptr);
            EXPECT_EQ(std::vector<int64_t>(info->stated_ms, info->stated_ms + info->songs), c.stated);
        }
        for (int song = 0; song < 5; ++song) {
            velmo_length length;
            velmo_length_options quick{};
            quick.detect.limit_ms = 1;
            ASSERT_EQ(velmo_song_length(p.get(), song, &quick, &length), VELMO_OK);
            EXPECT_EQ(length.stated_ms, c.stated[size_t(song)]) << "song " << song;
        }
        velmo_free_info(read);
    }
}

// The information text stays as it was; the stated time comes from the
// TIME lines the loader accepted (the last one above 0), never from a header
// line that reads like the loader's own text, which stays a tag.
TEST(StatedLength, InformationTextUnchanged) {
    const Bytes bytes = tuneWith("TIME 0:01\r\nTime in sec 99\r\nTIME 2\r\nTIME 0:00\r\n");
    Player p = openBytes(bytes);
    ASSERT_NE(p, nullptr);
    const velmo_info* info = velmo_get_info(p.get());
    EXPECT_STREQ(info->info_text, "Time in sec 1\nTime in sec 99\nTime in sec 0\nNumber of songs = 5\n");
    EXPECT_EQ(info->time_seconds, 1);
    ASSERT_EQ(info->tag_count, 1u);
    EXPECT_STREQ(info->tags[0].key, "Time");
    EXPECT_STREQ(info->tags[0].value, "in sec 99");
}

TEST(StatedLength, EachLoadBringsItsOwn) {
    Player p = openBytes(tuneWith("TIME 0:05\r\nSONGS 3\r\n"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(velmo_get_info(p.get())->stated_ms[0], 5000);
    const Bytes plain = readBytes(timeFixture("loops_b"));
    ASSERT_EQ(velmo_load_memory(p.get(), plain.data(), plain.size()), VELMO_OK);
    const velmo_info* info = velmo_get_info(p.get());
    ASSERT_EQ(info->songs, 5);
    for (int song = 0; song < 5; ++song) EXPECT_EQ(info->stated_ms[song], -1);
    // A tune without SONGS has one song, which the first TIME line is for.
    const Bytes one = {'Q', 'E', 'M', '\n', 'T', 'I', 'M', 'E', ' ', '1', ':', '0', '0', '\n', 'T', 'I', 'M',
                       'E', ' ', '2', ':', '0', '0', '\n', 'T', 'Y', 'P', 'E', ' ', 'S', '\n'};
    velmo_info* read = velmo_read_info_memory(one.data(), one.size(), nullptr);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->songs, 1);
    EXPECT_EQ(read->stated_ms[0], 60000);
    velmo_free_info(read);
}

struct RuleCase {
    const char* what;
    Bytes tune;
    int song;
    velmo_length_options options;
    velmo_length_source source;
    double lengthMs, fadeMs;  // expected, to the millisecond (lengths from periods: within 1 ms)
    bool detected;
};

velmo_length_options opts(int loops, int noFade, int alwaysDetect, int64_t limit = 0) {
    velmo_length_options o{};
    o.loops = loops;
    o.no_fade = noFade;
    o.always_detect = alwaysDetect;
    o.detect.limit_ms = limit;
    return o;
}

TEST(DefaultLength, Rules) {
    const Bytes stated = tuneWith("TIME 0:07\r\nTIME 1:30\r\n");
    const Bytes silence = readBytes(timeFixture("silence"));
    // Song 3 loops after an intro of 300 periods over 700, song 2 after 5
    // over 1; song 4 never repeats.
    const double song3 = 300 * kPeriodMs, pass3 = 700 * kPeriodMs, song2 = 5 * kPeriodMs;
    const RuleCase cases[] = {
        {"stated", stated, 0, opts(0, 0, 0), VELMO_LENGTH_STATED, 7000, 0, false},
        {"stated, the second line", stated, 1, opts(0, 0, 0), VELMO_LENGTH_STATED, 90000, 0, false},
        {"stated wins over a loop, even detected", stated, 1, opts(0, 0, 1), VELMO_LENGTH_STATED, 90000, 0, true},
        {"loop: intro and two passes, the last 10 s faded", stated, 3, opts(0, 0, 0), VELMO_LENGTH_LOOP,
         song3 + 2 * pass3, 10000, true},
        {"loop: three passes", stated, 3, opts(3, 0, 0), VELMO_LENGTH_LOOP, song3 + 3 * pass3, 10000, true},
        {"loop: one pass, no fade", stated, 3, opts(1, 1, 0), VELMO_LENGTH_LOOP, song3 + pass3, 0, true},
        {"loop shorter than the fade: all of it fades", stated, 2, opts(0, 0, 0), VELMO_LENGTH_LOOP,
         song2 + 2 * kPeriodMs, song2 + 2 * kPeriodMs, true},
        {"nothing found: 2:00", stated, 4, opts(0, 0, 0, 3000), VELMO_LENGTH_DEFAULT, 120000, 0, true},
        {"a loop beyond the limit: 2:00", stated, 3, opts(0, 0, 0, 10000), VELMO_LENGTH_DEFAULT, 120000, 0, true},
        {"silence: where it begins", silence, 0, opts(0, 0, 0), VELMO_LENGTH_SILENCE, 100 * kPeriodMs, 0, true},
        {"silence after a running counter", silence, 1, opts(0, 0, 0), VELMO_LENGTH_SILENCE, 100 * kPeriodMs, 0,
         true},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        Player p = openBytes(c.tune);
        ASSERT_NE(p, nullptr);
        velmo_length r;
        ASSERT_EQ(velmo_song_length(p.get(), c.song, &c.options, &r), VELMO_OK);
        EXPECT_EQ(r.source, c.source);
        EXPECT_LE(std::abs(r.length_ms - c.lengthMs), 1.5) << r.length_ms;
        EXPECT_LE(std::abs(r.fade_ms - c.fadeMs), 1.5) << r.fade_ms;
        EXPECT_EQ(r.detected, c.detected ? 1 : 0);
        if (c.source == VELMO_LENGTH_LOOP) {
            EXPECT_EQ(r.detection.kind, VELMO_DETECT_LOOP);
            EXPECT_EQ(r.fade_ms == 0, c.options.no_fade != 0);
        }
    }
}

TEST(DefaultLength, RefusesBadArguments) {
    Player p = openPath(timeFixture("loops_b"));
    ASSERT_NE(p, nullptr);
    Player empty(velmo_create());
    velmo_length r;
    velmo_length_options o{};
    EXPECT_EQ(velmo_song_length(nullptr, 0, nullptr, &r), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_song_length(p.get(), 0, nullptr, nullptr), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_song_length(p.get(), 7, nullptr, &r), VELMO_ERROR_NO_SONG);
    EXPECT_EQ(velmo_song_length(empty.get(), 0, nullptr, &r), VELMO_ERROR_NO_TUNE);
    for (int loops : {-1, 1001}) {
        o.loops = loops;
        EXPECT_EQ(velmo_song_length(p.get(), 0, &o, &r), VELMO_ERROR_ARGUMENT) << loops;
    }
    o = {};
    o.detect.limit_ms = -5;
    EXPECT_EQ(velmo_song_length(p.get(), 0, &o, &r), VELMO_ERROR_ARGUMENT);
    o = {};
    o.loops = 1000;
    ASSERT_EQ(velmo_song_length(p.get(), 0, &o, &r), VELMO_OK);
    EXPECT_EQ(r.source, VELMO_LENGTH_LOOP);
    EXPECT_LE(std::abs(r.length_ms - 1000 * 50 * kPeriodMs), 1.5);
    // Lengths stop at six hours (a thousand passes of the demo's song 2, which
    // states no length, are almost ten).
    Player longer = openPath(bundledTune("demo.qem"));
    ASSERT_EQ(velmo_song_length(longer.get(), 1, &o, &r), VELMO_OK);
    EXPECT_EQ(r.source, VELMO_LENGTH_LOOP);
    EXPECT_EQ(r.length_ms, VELMO_MAX_TIME_MS);
    EXPECT_EQ(velmo_song_length(p.get(), 0, nullptr, &r), VELMO_OK);
    EXPECT_EQ(r.source, VELMO_LENGTH_LOOP);
    EXPECT_EQ(r.detection.loop_periods, 50);
}

}  // namespace

namespace {

struct Asked {
    int song;
    int64_t limitMs;
};

std::string describe(const velmo_detection& d) {
    return std::to_string(d.kind) + " searched " + std::to_string(d.searched_ms) + " loop " +
           std::to_string(d.loop_start_ms) + "+" + std::to_string(d.loop_length_ms) + " silence " +
           std::to_string(d.silence_ms);
}

velmo_detection freshDetection(const std::string& path, int song, int64_t limitMs) {
    Player p = openPath(path);
    velmo_detection d{};
    EXPECT_EQ(velmo_detect_length(p.get(), song, limitMs, &d), VELMO_OK);
    return d;
}

}  // namespace

// A player keeps each song's detection for asking again: whatever was asked
// before, in any order of songs and limits, the answer is a fresh player's.
TEST(LengthAskedAgain, EachAnswerIsAFreshPlayers) {
    const std::string path = timeFixture("loops_b");
    const Asked asked[] = {{3, 0}, {3, 0}, {1, 0}, {3, 2000}, {0, 0}, {3, 0}, {1, 2000}, {1, 0}, {0, 0}};
    Player p = openPath(path);
    ASSERT_NE(p, nullptr);
    for (const Asked& a : asked) {
        SCOPED_TRACE("song " + std::to_string(a.song) + ", limit " + std::to_string(a.limitMs));
        velmo_detection d{};
        ASSERT_EQ(velmo_detect_length(p.get(), a.song, a.limitMs, &d), VELMO_OK);
        EXPECT_EQ(describe(d), describe(freshDetection(path, a.song, a.limitMs)));
    }
}

// A song started in place starts from what played before it, not from the
// load's machine (a type D main program runs on into it): its detection is
// its own, not one kept from the load's start.
TEST(LengthAskedAgain, ASongStartedInPlaceIsDetectedAgain) {
    const std::string path = timeFixture("loops_d");
    auto inPlace = [&](Player& p) {
        renderFrames(p.get(), 3 * kFramesPerSecond + 400);
        EXPECT_EQ(velmo_select_song_in_place(p.get(), 1), VELMO_OK);
        velmo_detection d{};
        EXPECT_EQ(velmo_detect_length(p.get(), 1, 0, &d), VELMO_OK);
        return describe(d);
    };
    Player asked = openPath(path), fresh = openPath(path);
    ASSERT_NE(asked, nullptr);
    ASSERT_NE(fresh, nullptr);
    velmo_detection fromLoad{};
    ASSERT_EQ(velmo_detect_length(asked.get(), 1, 0, &fromLoad), VELMO_OK);
    const std::string own = inPlace(fresh);
    EXPECT_NE(describe(fromLoad), own) << "the case no longer tells the two starts apart";
    EXPECT_EQ(inPlace(asked), own);
}
