// SPDX-License-Identifier: MIT
// The sample ring and rendering: channel layout, request splitting, song
// starts, periods without samples, periods longer than the old ring, and the
// ring's storage growing under its unread entries (more in
// tests/time/ring_growth_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixture_tunes.h"
#include "player/player.h"
#include "velmo/velmo.h"

namespace {

using Render = MachineTest;
using RunChips = MachineTest;
using RingGrowth = MachineTest;

// tone.s variants: INIT $2000 sounds on both chips, $2100 the first chip's
// part only, $2200 the second chip's part on the first chip.
constexpr std::initializer_list<const char*> kMonoTone = {"TYPE B", "INIT 2000", "PLAYER 2300"};

// Takes every second sample from offset which: {1, 2, 3, 4} gives {1, 3} for 0 (left) and {2, 4}
// for 1 (right).
std::vector<int16_t> channel(const std::vector<int16_t>& frames, int which) {
    std::vector<int16_t> out;
    for (size_t i = which; i < frames.size(); i += 2) out.push_back(frames[i]);
    return out;
}

// An empty vector gives false; front() is reached only inside the loop, when there is an element.
bool varies(const std::vector<int16_t>& v) {
    for (int16_t x : v)
        if (x != v.front()) return true;
    return false;
}

// The ring entries that one more player period appends, without disturbing
// the machine: the period is run on a copy of the state and undone.
std::vector<int16_t> nextPeriodEntries(Machine& m) {
    // The copy has to be taken before the period runs, since it is what undoes it.
    const std::unique_ptr<Machine> before = copyOf(m);
    const uint32_t from = m.ring.writeIndex;
    player_RunFrame(m);
    std::vector<int16_t> out;
    // The index wraps at the mask, so the loop ends on equality and not on less-than. Entries that
    // were already unread lie before from and are left out. A mono tune has one entry per frame, a
    // stereo tune two.
    for (uint32_t i = from; i != m.ring.writeIndex; i = (i + 1) & kSampleRingMask) out.push_back(machine_RingEntry(m.ring, i));
    // Comes after the entries are read out, because it puts the write index back to from.
    copyMachine(m, *before);
    return out;
}

// A test tune opened through the public interface, as the media-player plug-in
// opens a file: a player of its own, the default song started and then song 0,
// and requests cut into parts of 735 frames.
struct LibraryTune {
    // Must stay declared before player: members are initialised in declaration order, and
    // velmo_open_file reports through &status while player is being initialised. Declared after
    // it, this initialiser would overwrite the reported status.
    velmo_status status = VELMO_ERROR_ARGUMENT;
    velmo_player* player;
    explicit LibraryTune(const char* name) : player(velmo_open_file(fixturePath(name).c_str(), &status)) {}
    ~LibraryTune() { velmo_close(player); }
    // A short render is recorded as a failure but does not stop the test; the vector keeps its
    // full size, with zeros wherever nothing was written.
    std::vector<int16_t> render(size_t frames) {
        std::vector<int16_t> out(frames * 2);
        EXPECT_EQ(velmo_render(player, out.data(), frames), frames);
        return out;
    }
};

TEST_F(Render, MonoTuneGivesEqualLeftAndRight) {
    LibraryTune tune("tone");
    ASSERT_NE(tune.player, nullptr) << velmo_status_text(tune.status);
    const std::vector<int16_t> out = tune.render(3 * 735 + 100);
    EXPECT_EQ(channel(out, 0), channel(out, 1));
    // Silence or a constant level would pass the equality above, so the sound must also change.
    EXPECT_TRUE(varies(channel(out, 0)));
}

TEST_F(Render, StereoTuneGivesFirstChipLeftAndSecondChipRight) {
    constexpr int kFrames = 4000;  // a little over four periods
    ASSERT_EQ(loadFixture(m, "tone", {"TYPE B", "INIT 2000", "PLAYER 2300", "STEREO"}), kTuneOk);
    const std::vector<int16_t> stereo = render(m, kFrames);
    ASSERT_EQ(loadFixture(m, "tone", {"TYPE B", "INIT 2100", "PLAYER 2300"}), kTuneOk);
    // Each mono run plays one chip's part on the first chip, so its left channel is the reference
    // for one side of the stereo run.
    const std::vector<int16_t> first = channel(render(m, kFrames), 0);
    ASSERT_EQ(loadFixture(m, "tone", {"TYPE B", "INIT 2200", "PLAYER 2300"}), kTuneOk);
    const std::vector<int16_t> second = channel(render(m, kFrames), 0);
    // If both parts sounded the same, swapped channels would go unnoticed below.
    ASSERT_NE(first, second);
    EXPECT_EQ(channel(stereo, 0), first);
    EXPECT_EQ(channel(stereo, 1), second);
}

TEST_F(Render, SplitRequestsDeliverTheSameSamples) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> header;
        std::vector<int32_t> parts;
    };
    // A 312-line period gives about 884 frames (56,700 entries / 20000 lines * 312), so parts such
    // as 1 + 884 or 885 end close to a period's end, where a lost or repeated frame would show.
    const Case cases[] = {
        {"mono 100 + 100", kMonoTone, {100, 100}},
        {"stereo 100 + 100", {"TYPE B", "INIT 2000", "PLAYER 2300", "STEREO"}, {100, 100}},
        {"mono, parts across periods", kMonoTone, {1, 884, 1, 735, 2000, 3}},
        {"stereo, parts across periods", {"TYPE B", "INIT 2000", "PLAYER 2300", "STEREO"}, {885, 1, 1770, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t total = 0;
        for (int32_t n : c.parts) total += n;
        ASSERT_EQ(loadFixture(m, "tone", c.header), kTuneOk);
        const std::vector<int16_t> whole = render(m, total);
        // Loading again starts the song afresh and resets the carried state, so the pieces begin
        // where the whole did.
        ASSERT_EQ(loadFixture(m, "tone", c.header), kTuneOk);
        std::vector<int16_t> pieces;
        for (int32_t n : c.parts) {
            const std::vector<int16_t> part = render(m, n);
            pieces.insert(pieces.end(), part.begin(), part.end());
        }
        EXPECT_EQ(pieces, whole);
    }
}

// Each block closes its player before the next one opens, so the two renders share no player.
TEST_F(Render, SplitRequestsThroughTheLibrary) {
    std::vector<int16_t> whole, pieces;
    {
        LibraryTune tune("tone");
        ASSERT_NE(tune.player, nullptr) << velmo_status_text(tune.status);
        whole = tune.render(200);
    }
    {
        LibraryTune tune("tone");
        ASSERT_NE(tune.player, nullptr) << velmo_status_text(tune.status);
        pieces = tune.render(100);
        const std::vector<int16_t> rest = tune.render(100);
        pieces.insert(pieces.end(), rest.begin(), rest.end());
    }
    EXPECT_EQ(pieces, whole);
}

TEST_F(Render, NoFramesChangesNothing) {
    ASSERT_EQ(loadFixture(m, "tone", kMonoTone), kTuneOk);
    // Leaves the first period partly read, so that a wrong move of either ring index can be seen.
    render(m, 10);
    const uint32_t read = m.ring.readIndex, write = m.ring.writeIndex;
    const int32_t lines = m.tune.scanlineCount;
    for (int32_t frames : {0, -1, -735}) {
        // A request that wrote even one frame would replace guard[0].
        int16_t guard[4] = {7, 7, 7, 7};
        player_Render(m, guard, frames);
        EXPECT_EQ(guard[0], 7);
        EXPECT_EQ(m.ring.readIndex, read);
        EXPECT_EQ(m.ring.writeIndex, write);
        EXPECT_EQ(m.tune.scanlineCount, lines);
    }
}

TEST_F(Render, SongStartDropsUnreadSamples) {
    // Opened as the plug-in opens a file: the default song, then song 0.
    ASSERT_EQ(loadFixture(m, "tone"), kTuneOk);
    player_StartSong(m, 0);
    render(m, 100);  // leaves most of the first period unread
    ASSERT_GT(ringFill(m), 0u);
    player_StartSong(m, 0);  // song 0 again
    EXPECT_EQ(ringFill(m), 0u);
    // The ring is empty here, so the next render has to begin with exactly these entries; samples
    // left from before the restart would come out ahead of them.
    const std::vector<int16_t> period = nextPeriodEntries(m);
    ASSERT_GT(period.size(), 800u);
    // The tune is mono, so one entry makes one frame and the entry count serves as the frame
    // count.
    const std::vector<int16_t> out = render(m, int32_t(period.size()));
    EXPECT_EQ(channel(out, 0), period);
}

TEST_F(Render, PlayerThatAlwaysHaltsGivesUpAfterTheBoundWithHeldLevel) {
    ASSERT_EQ(loadFixture(m, "tone", kMonoTone), kTuneOk);
    const std::vector<int16_t> before = render(m, 500);
    // The level the machine holds when the next tune is loaded; loading does not clear it, so the
    // halting tune must keep delivering it.
    const int16_t last = before.back();

    ASSERT_EQ(loadFixture(m, "tone", {"TYPE B", "INIT 2000", "PLAYER 2400"}), kTuneOk);
    // The tune counts its player calls at $82 and $83, low byte first: bytes 44 and 1 make 44 +
    // 256 = 300.
    auto attempts = [&] { return m.memory[0x82] + 256 * m.memory[0x83]; };
    for (int request = 1; request <= 3; ++request) {
        const std::vector<int16_t> out = render(m, 735);
        // The bound applies to each request anew: a request tries kEmptyPeriodLimit periods, gives
        // up and fills its frames, and the next one tries again.
        EXPECT_EQ(attempts(), request * kEmptyPeriodLimit);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], last) << "sample " << i;
    }
    EXPECT_EQ(m.tune.scanlineCount, 0);
}

TEST_F(Render, PlayerThatStartsHaltingHoldsItsLastLevel) {
    ASSERT_EQ(loadFixture(m, "tone", {"TYPE B", "INIT 2000", "PLAYER 2500"}), kTuneOk);
    // Periods 1 and 2 play, every later one halts.
    const std::unique_ptr<Machine> start = copyOf(m);
    // Runs the two sounding periods directly to learn their samples, then goes back to the start
    // so that the render below plays them again.
    player_RunFrame(m);
    player_RunFrame(m);
    const uint32_t produced = m.ring.writeIndex;
    std::vector<int16_t> played;
    // Reading from entry 0 relies on the ring's indices starting at 0 in this newly loaded
    // machine.
    for (uint32_t i = 0; i < produced; ++i) played.push_back(machine_RingEntry(m.ring, i));
    copyMachine(m, *start);
    ASSERT_GT(produced, 1700u);

    // Asks for 1000 frames more than the two periods hold; those must all repeat the last played
    // entry.
    const std::vector<int16_t> out = channel(render(m, int32_t(produced) + 1000), 0);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + produced), played);
    for (size_t i = produced; i < out.size(); ++i) ASSERT_EQ(out[i], played.back()) << "frame " << i;
    // The halted periods add no scanlines, so the count stays at 2 * 312 = 624.
    EXPECT_EQ(m.tune.scanlineCount, 2 * 312);
}

TEST_F(Render, PeriodsThatHaltForAWhileLeaveNoGap) {
    constexpr int kFrames = 8000;  // nine periods; periods 2 to 6 halt
    ASSERT_EQ(loadFixture(m, "tone", kMonoTone), kTuneOk);
    const std::vector<int16_t> steady = render(m, kFrames);
    ASSERT_EQ(loadFixture(m, "tone", {"TYPE B", "INIT 2000", "PLAYER 2600"}), kTuneOk);
    // A halted period yields no samples and the render goes on to the next, so the sound of period
    // 7 follows period 1 directly. This needs five empty periods in a row to stay below
    // kEmptyPeriodLimit.
    EXPECT_EQ(render(m, kFrames), steady);
}

// One FASTPLAY 20000 period writes about 56,700 entries per chip, far more
// than a 16384-entry ring holds; every one must reach the reader, in order,
// exactly as the same sound cut into short periods does.
TEST_F(Render, LongPeriodDeliversEverySample) {
    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        auto header = [&](const char* fastplay) -> std::vector<uint8_t> {
            if (stereo) return withHeader("tone", {"TYPE B", "INIT 2000", "PLAYER 2300", fastplay, "STEREO"});
            return withHeader("tone", {"TYPE B", "INIT 2000", "PLAYER 2300", fastplay});
        };
        const std::vector<uint8_t> longTune = header("FASTPLAY 20000");
        const std::vector<uint8_t> shortTune = header("FASTPLAY 100");

        resetCarriedState(m);
        ASSERT_EQ(loadBytes(m, longTune), kTuneOk);
        player_RunFrame(m);
        // The write index serves as a count because it starts at 0 and, even in stereo with about
        // 113,400 entries, stays below the index range.
        const uint32_t oneLongPeriod = m.ring.writeIndex;
        // The floors are 49,152 entries for mono and 98,304 for stereo, three and six times a
        // 16384-entry ring.
        EXPECT_GT(oneLongPeriod, 16384u * (stereo ? 6 : 3));
        resetCarriedState(m);
        ASSERT_EQ(loadBytes(m, longTune), kTuneOk);
        // 60000 frames are more than the 56,700 of one long period, so the comparison also covers
        // the step into the second.
        const std::vector<int16_t> got = render(m, 60000);

        resetCarriedState(m);
        ASSERT_EQ(loadBytes(m, shortTune), kTuneOk);
        uint32_t shortTotal = 0;
        // 200 periods of 100 scanlines make the same 20000 scanlines as the one long period.
        for (int i = 0; i < 200; ++i) {
            const uint32_t w = m.ring.writeIndex;
            player_RunFrame(m);
            // The masked difference stays right when the write index wraps during the period.
            shortTotal += (m.ring.writeIndex - w) & kSampleRingMask;
            // Marks the entries as read, so the ring need not grow to hold all 200 periods.
            m.ring.readIndex = m.ring.writeIndex;
        }
        EXPECT_EQ(oneLongPeriod, shortTotal);
        resetCarriedState(m);
        ASSERT_EQ(loadBytes(m, shortTune), kTuneOk);
        const std::vector<int16_t> want = render(m, 60000);
        ASSERT_EQ(got.size(), want.size());
        size_t firstDifference = 0;
        while (firstDifference < got.size() && got[firstDifference] == want[firstDifference]) ++firstDifference;
        // Reports the first differing position; comparing the vectors directly would print them on
        // failure.
        EXPECT_EQ(firstDifference, got.size()) << "entries differ from entry " << firstDifference;
    }
}

TEST_F(RunChips, StereoInterleavesFirstChipAtEvenOffsets) {
    // INIT $2300 only returns: both chips stay as reset, then the first is
    // made loud (volume-only 15 on all channels) so the two differ.
    auto prepare = [&](bool stereo) {
        if (stereo) ASSERT_EQ(loadFixture(m, "tone", {"TYPE B", "INIT 2300", "PLAYER 2300", "STEREO"}), kTuneOk);
        else ASSERT_EQ(loadFixture(m, "tone", {"TYPE B", "INIT 2300", "PLAYER 2300"}), kTuneOk);
        for (uint16_t audc : {0xD201, 0xD203, 0xD205, 0xD207}) pokey_Write(m.chips[0], audc, 0x1F);
        // Makes sure the ring has storage before the loop below fills it.
        ASSERT_TRUE(machine_ReserveRing(m, 0));
        // A marker in every slot shows where the run stopped writing.
        for (uint32_t i = 0; i < m.ring.capacity; ++i) m.ring.storage[i] = 0x1234;
    };
    // The run wraps past the end of the indices and of the storage.
    const uint32_t w = kSampleRingSize - 3;

    prepare(false);
    m.ring.writeIndex = m.ring.readIndex = w;
    // 114 cycles are one scanline, about 2.8 samples per chip, hence the 2 or 3 entries expected
    // below.
    player_RunChips(m, 114);
    const uint32_t count = (m.ring.writeIndex - w) & kSampleRingMask;
    ASSERT_GE(count, 2u);
    ASSERT_LE(count, 3u);
    std::vector<int16_t> mono;
    for (uint32_t i = 0; i < count; ++i) mono.push_back(machine_RingEntry(m.ring, w + i));
    // With three entries w + count equals kSampleRingSize, which has to lead back to index 0.
    EXPECT_EQ(machine_RingEntry(m.ring, w + count), 0x1234);
    EXPECT_EQ(m.chips[1].cycle, 0u);

    prepare(true);
    m.ring.writeIndex = m.ring.readIndex = w;
    player_RunChips(m, 114);
    // Stereo writes two entries per sample: for a count of 2 the index goes from kSampleRingSize -
    // 3 past the end to 1, for a count of 3 to 3.
    EXPECT_EQ(m.ring.writeIndex, (w + 2 * count) & kSampleRingMask);
    EXPECT_EQ(m.chips[0].cycle, 114u);
    EXPECT_EQ(m.chips[1].cycle, 114u);
    for (uint32_t i = 0; i < count; ++i) {
        const int16_t first = machine_RingEntry(m.ring, w + 2 * i);
        const int16_t second = machine_RingEntry(m.ring, w + 2 * i + 1);
        EXPECT_EQ(first, mono[i]) << "first chip, sample " << i;
        // The second chip stays as reset, below the loud first one, so swapped entries would fail
        // here as well as above.
        EXPECT_LT(second, first) << "second chip, sample " << i;
    }
    EXPECT_EQ(machine_RingEntry(m.ring, w + 2 * count), 0x1234);
}

// A value for entry i of lane 0 (the ring) or of voice lane - 1.
int16_t pattern(uint32_t i, int lane) { return int16_t(i * 7 + 3 + 1000 * lane); }

TEST_F(RingGrowth, KeepsUnreadEntriesAtTheirIndices) {
    struct Case {
        const char* name;
        uint32_t read, unread, adding;
        bool voicesActive;
        uint32_t capacity;  // after the reservation
    };
    // The capacity doubles until unread plus adding is less than it, up to kSampleRingSize. 96 +
    // 4000 = 4096 just fills the first capacity and so gives 8192; 4000 + 100000 = 104000 gives
    // 131072; 600 + 8000 = 8600 passes 8192 and gives 16384.
    const Case cases[] = {
        {"room enough", 100, 1000, 2000, true, kSampleRingFirstCapacity},
        {"exactly full is not room", 4000, 96, 4000, true, 8192},
        {"across the end of indices and storage", kSampleRingSize - 100, 300, 5000, true, 8192},
        {"several doublings", 4000, 4000, 100000, true, 131072},
        {"no more than the indices reach", 7, 50, kSampleRingSize, true, kSampleRingSize},
        {"voices not being written stay", 4000, 600, 8000, false, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the ring back to its first capacity after the previous case made it grow.
        machine_PowerOn(m);
        VoiceRings voices;
        voices.active = c.voicesActive;
        voices.stale = false;
        m.voiceRings = &voices;
        ASSERT_TRUE(machine_ReserveRing(m, 0));
        ASSERT_EQ(m.ring.capacity, kSampleRingFirstCapacity);
        ASSERT_TRUE(machine_FitVoiceRings(voices, m.ring));
        // The mask of the capacity before growth, used to fill the voice lanes; the check
        // afterwards needs a mask of its own.
        const uint32_t mask = m.ring.capacity - 1;
        m.ring.readIndex = c.read;
        m.ring.writeIndex = (c.read + c.unread) & kSampleRingMask;
        for (uint32_t k = 0; k < c.unread; ++k) {
            const uint32_t i = (c.read + k) & kSampleRingMask;
            machine_RingEntry(m.ring, i) = pattern(i, 0);
            // The value depends on both index and lane, so an entry that lands in a neighbouring
            // slot or another voice is noticed.
            for (int v = 0; v < 4; ++v) machine_VoiceSamples(voices, v)[i & mask] = pattern(i, v + 1);
        }

        ASSERT_TRUE(machine_ReserveRing(m, c.adding));
        EXPECT_EQ(m.ring.capacity, c.capacity);
        // Voices that are not active keep their old capacity, although the ring beside them has
        // grown.
        EXPECT_EQ(voices.capacity, c.voicesActive ? c.capacity : kSampleRingFirstCapacity);
        EXPECT_EQ(m.ring.readIndex, c.read);
        EXPECT_EQ(machine_RingUnread(m.ring), c.unread);
        // An entry's slot depends on the capacity: index 4100 is slot 4 of 4096 but slot 4100 of
        // 8192. Growth therefore has to move entries to new slots, while voices that did not grow
        // are still read through their old mask.
        const uint32_t voiceMask = voices.capacity - 1;
        for (uint32_t k = 0; k < c.unread; ++k) {
            const uint32_t i = (c.read + k) & kSampleRingMask;
            ASSERT_EQ(machine_RingEntry(m.ring, i), pattern(i, 0)) << "entry " << i;
            for (int v = 0; v < 4; ++v)
                ASSERT_EQ(machine_VoiceSamples(voices, v)[i & voiceMask], pattern(i, v + 1)) << "voice " << v;
        }
        // The machine outlives this round's voices, so the pointer is cleared before they go out
        // of scope.
        m.voiceRings = nullptr;
    }
}

}  // namespace
