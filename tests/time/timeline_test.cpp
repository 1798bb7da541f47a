// SPDX-License-Identifier: MIT
// The time line's snapshots stay within their bounds however long a song
// plays, at most one per slot, and seeks from them stay exact.
#include "machine_support.h"
#include "player/timeline.h"

namespace {

struct Played {
    std::unique_ptr<Machine> m;
    SongTimeline t;
};

// Plays `seconds` of the song through the time line as velmo_render does.
void play(Machine& m, SongTimeline& t, int64_t seconds) {
    int16_t part[2 * 735];
    for (int64_t left = seconds * 44100; left > 0;) {
        const int32_t n = int32_t(std::min<int64_t>(735, left));
        player_Render(m, part, n);
        timeline_Rendered(t, m, n);
        left -= n;
    }
}

void checkBounds(const SongTimeline& t) {
    ASSERT_FALSE(t.snapshots.empty());
    EXPECT_EQ(t.snapshots.front().frame, 0);
    EXPECT_LE(t.snapshots.size(), kTimelineMaxSnapshots);
    EXPECT_LE(t.bytes, kTimelineBudget);
    size_t bytes = 0;
    for (size_t i = 0; i < t.snapshots.size(); ++i) {
        bytes += machine_SnapshotBytes(t.snapshots[i].state);
        if (i == 0) continue;
        EXPECT_LT(t.snapshots[i - 1].frame / t.interval, t.snapshots[i].frame / t.interval) << "one per slot, in order";
    }
    EXPECT_EQ(bytes, t.bytes);
}

TEST(Timeline, OneSnapshotASecondAtFirst) {
    auto m = machineFor(timeFixture("loops_b"), 3);
    SongTimeline t;
    ASSERT_TRUE(timeline_Start(t, *m));
    play(*m, t, 100);
    checkBounds(t);
    EXPECT_EQ(t.interval, 44100);
    EXPECT_EQ(t.snapshots.size(), 101u) << "the start, and one at the end of each second";
    EXPECT_EQ(t.position, 100 * 44100);
}

// Ten minutes: the count bound doubles the interval twice. A player that
// writes 190 pages a period: the byte bound thins the snapshots first.
TEST(Timeline, ThinsToStayWithinItsBounds) {
    const struct {
        const char* tune;
        int64_t seconds;
        int64_t interval;
    } cases[] = {{"loops_b", 600, 4 * 44100}, {"pages", 400, 4 * 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tune);
        auto start = machineFor(timeFixture(c.tune), 3);
        auto m = copyOf(*start);
        SongTimeline t;
        ASSERT_TRUE(timeline_Start(t, *m));
        play(*m, t, c.seconds);
        checkBounds(t);
        EXPECT_EQ(t.interval, c.interval);
        EXPECT_GT(t.snapshots.size(), kTimelineMaxSnapshots / 4);

        // Seeks back from the thinned snapshots, against a straight render.
        const int64_t targets[] = {int64_t(c.seconds - 1) * 44100 + 5, 61 * 44100 + 735 * 3, 12345};
        auto straight = copyOf(*start);
        std::vector<Pcm> windows;
        int64_t at = 0;
        for (int64_t target : {targets[2], targets[1], targets[0]}) {
            renderMachine(*straight, target - at);
            windows.push_back(renderMachine(*straight, 2000));
            at = target + 2000;
        }
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(timeline_Seek(t, *m, targets[k]));
            EXPECT_EQ(t.position, targets[k]);
            EXPECT_TRUE(renderMachine(*m, 2000) == windows[size_t(2 - k)]) << targets[k];
            timeline_Rendered(t, *m, 2000);
        }
        checkBounds(t);
    }
}

// Snapshots offered from ahead fill only empty slots, and a render that
// passes a filled slot takes none.
TEST(Timeline, OffersFillEmptySlots) {
    auto m = machineFor(timeFixture("loops_b"), 3);
    SongTimeline t;
    ASSERT_TRUE(timeline_Start(t, *m));
    auto ahead = copyOf(*m);
    int64_t frame = 0;
    for (int period = 0; period < 500; ++period) {
        player_RunFrame(*ahead);
        frame += (ahead->ring.writeIndex - ahead->ring.readIndex) & kSampleRingMask;
        ahead->ring.readIndex = ahead->ring.writeIndex;
        timeline_Offer(t, *ahead, frame);
    }
    checkBounds(t);
    EXPECT_EQ(t.snapshots.size(), size_t(frame / 44100 + 1));
    const size_t offered = t.snapshots.size();
    play(*m, t, 5);
    EXPECT_EQ(t.snapshots.size(), offered);
    ASSERT_TRUE(timeline_Seek(t, *m, 7 * 44100));
    checkBounds(t);
}

}  // namespace
