// The sample ring and rendering: channel layout, request splitting, song
// starts, periods without samples, and periods longer than the old ring.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixture_tunes.h"
#include "player/player.h"
#include "plugin/velmo_plugin.h"

namespace {

// tone.s variants: INIT $2000 sounds on both chips, $2100 the first chip's
// part only, $2200 the second chip's part on the first chip.
constexpr std::initializer_list<const char*> kMonoTone = {"TYPE B", "INIT 2000", "PLAYER 2300"};

std::vector<int16_t> channel(const std::vector<int16_t>& frames, int which) {
    std::vector<int16_t> out;
    for (size_t i = which; i < frames.size(); i += 2) out.push_back(frames[i]);
    return out;
}

bool varies(const std::vector<int16_t>& v) {
    for (int16_t x : v)
        if (x != v.front()) return true;
    return false;
}

// The ring entries that one more player period appends, without disturbing
// the machine: the period is run on a copy of the state and undone.
std::vector<int16_t> nextPeriodEntries() {
    const MachineSnapshot before = takeSnapshot();
    const uint32_t from = sampleRing.writeIndex;
    player_RunFrame();
    std::vector<int16_t> out;
    for (uint32_t i = from; i != sampleRing.writeIndex; i = (i + 1) & kSampleRingMask)
        out.push_back(sampleRing.samples[i]);
    restoreSnapshot(before);
    return out;
}

struct PluginTune {
    const ModuleRecord* record = kmp_GetTestModule();
    SoundFormat format{};
    VelmoHandle handle = nullptr;
    explicit PluginTune(const char* name) {
        resetCarriedState();
        handle = record->open(fixturePath(name).c_str(), &format);
    }
    ~PluginTune() { record->close(handle); }
    std::vector<int16_t> render(uint32_t frames) {
        std::vector<int16_t> out(frames * 2);
        EXPECT_EQ(record->render(handle, out.data(), frames * 4), frames * 4);
        return out;
    }
};

TEST(Render, MonoTuneGivesEqualLeftAndRight) {
    PluginTune tune("tone");
    ASSERT_NE(tune.handle, nullptr);
    const std::vector<int16_t> out = tune.render(3 * 735 + 100);
    EXPECT_EQ(channel(out, 0), channel(out, 1));
    EXPECT_TRUE(varies(channel(out, 0)));
}

TEST(Render, StereoTuneGivesFirstChipLeftAndSecondChipRight) {
    constexpr int kFrames = 4000;  // a little over four periods
    ASSERT_NE(loadFixture("tone", {"TYPE B", "INIT 2000", "PLAYER 2300", "STEREO"}), nullptr);
    const std::vector<int16_t> stereo = render(kFrames);
    ASSERT_NE(loadFixture("tone", {"TYPE B", "INIT 2100", "PLAYER 2300"}), nullptr);
    const std::vector<int16_t> first = channel(render(kFrames), 0);
    ASSERT_NE(loadFixture("tone", {"TYPE B", "INIT 2200", "PLAYER 2300"}), nullptr);
    const std::vector<int16_t> second = channel(render(kFrames), 0);
    ASSERT_NE(first, second);
    EXPECT_EQ(channel(stereo, 0), first);
    EXPECT_EQ(channel(stereo, 1), second);
}

TEST(Render, SplitRequestsDeliverTheSameSamples) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> header;
        std::vector<int32_t> parts;
    };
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
        ASSERT_NE(loadFixture("tone", c.header), nullptr);
        const std::vector<int16_t> whole = render(total);
        ASSERT_NE(loadFixture("tone", c.header), nullptr);
        std::vector<int16_t> pieces;
        for (int32_t n : c.parts) {
            const std::vector<int16_t> part = render(n);
            pieces.insert(pieces.end(), part.begin(), part.end());
        }
        EXPECT_EQ(pieces, whole);
    }
}

TEST(Render, SplitRequestsThroughThePlugin) {
    std::vector<int16_t> whole, pieces;
    {
        PluginTune tune("tone");
        whole = tune.render(200);
    }
    {
        PluginTune tune("tone");
        pieces = tune.render(100);
        const std::vector<int16_t> rest = tune.render(100);
        pieces.insert(pieces.end(), rest.begin(), rest.end());
    }
    EXPECT_EQ(pieces, whole);
}

TEST(Render, NoFramesChangesNothing) {
    ASSERT_NE(loadFixture("tone", kMonoTone), nullptr);
    render(10);
    const uint32_t read = sampleRing.readIndex, write = sampleRing.writeIndex;
    const int32_t lines = tuneInfo.scanlineCount;
    for (int32_t frames : {0, -1, -735}) {
        int16_t guard[4] = {7, 7, 7, 7};
        player_Render(guard, frames);
        EXPECT_EQ(guard[0], 7);
        EXPECT_EQ(sampleRing.readIndex, read);
        EXPECT_EQ(sampleRing.writeIndex, write);
        EXPECT_EQ(tuneInfo.scanlineCount, lines);
    }
}

TEST(Render, SongStartDropsUnreadSamples) {
    PluginTune tune("tone");
    ASSERT_NE(tune.handle, nullptr);
    tune.render(100);  // leaves most of the first period unread
    ASSERT_GT(ringFill(), 0u);
    tune.record->setPosition(tune.handle, 0);  // song 0 again
    EXPECT_EQ(ringFill(), 0u);
    const std::vector<int16_t> period = nextPeriodEntries();
    ASSERT_GT(period.size(), 800u);
    const std::vector<int16_t> out = tune.render(uint32_t(period.size()));
    EXPECT_EQ(channel(out, 0), period);
}

TEST(Render, PlayerThatAlwaysHaltsGivesUpAfterTheBoundWithHeldLevel) {
    ASSERT_NE(loadFixture("tone", kMonoTone), nullptr);
    const std::vector<int16_t> before = render(500);
    const int16_t last = before.back();

    ASSERT_NE(loadFixture("tone", {"TYPE B", "INIT 2000", "PLAYER 2400"}), nullptr);
    auto attempts = [] { return machineMemory[0x82] + 256 * machineMemory[0x83]; };
    for (int request = 1; request <= 3; ++request) {
        const std::vector<int16_t> out = render(735);
        EXPECT_EQ(attempts(), request * kEmptyPeriodLimit);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], last) << "sample " << i;
    }
    EXPECT_EQ(tuneInfo.scanlineCount, 0);
}

TEST(Render, PlayerThatStartsHaltingHoldsItsLastLevel) {
    ASSERT_NE(loadFixture("tone", {"TYPE B", "INIT 2000", "PLAYER 2500"}), nullptr);
    // Periods 1 and 2 play, every later one halts.
    const MachineSnapshot start = takeSnapshot();
    player_RunFrame();
    player_RunFrame();
    const uint32_t produced = sampleRing.writeIndex;
    std::vector<int16_t> played(sampleRing.samples, sampleRing.samples + produced);
    restoreSnapshot(start);
    ASSERT_GT(produced, 1700u);

    const std::vector<int16_t> out = channel(render(int32_t(produced) + 1000), 0);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + produced), played);
    for (size_t i = produced; i < out.size(); ++i) ASSERT_EQ(out[i], played.back()) << "frame " << i;
    EXPECT_EQ(tuneInfo.scanlineCount, 2 * 312);
}

TEST(Render, PeriodsThatHaltForAWhileLeaveNoGap) {
    constexpr int kFrames = 8000;  // nine periods; periods 2 to 6 halt
    ASSERT_NE(loadFixture("tone", kMonoTone), nullptr);
    const std::vector<int16_t> steady = render(kFrames);
    ASSERT_NE(loadFixture("tone", {"TYPE B", "INIT 2000", "PLAYER 2600"}), nullptr);
    EXPECT_EQ(render(kFrames), steady);
}

// One FASTPLAY 20000 period writes about 56,700 entries per chip, far more
// than a 16384-entry ring holds; every one must reach the reader, in order,
// exactly as the same sound cut into short periods does.
TEST(Render, LongPeriodDeliversEverySample) {
    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        auto header = [&](const char* fastplay) -> std::vector<uint8_t> {
            if (stereo) return withHeader("tone", {"TYPE B", "INIT 2000", "PLAYER 2300", fastplay, "STEREO"});
            return withHeader("tone", {"TYPE B", "INIT 2000", "PLAYER 2300", fastplay});
        };
        const std::vector<uint8_t> longTune = header("FASTPLAY 20000");
        const std::vector<uint8_t> shortTune = header("FASTPLAY 100");

        resetCarriedState();
        ASSERT_NE(tune_LoadBytes(longTune.data(), longTune.size()), nullptr);
        player_RunFrame();
        const uint32_t oneLongPeriod = sampleRing.writeIndex;
        EXPECT_GT(oneLongPeriod, 16384u * (stereo ? 6 : 3));
        resetCarriedState();
        ASSERT_NE(tune_LoadBytes(longTune.data(), longTune.size()), nullptr);
        const std::vector<int16_t> got = render(60000);

        resetCarriedState();
        ASSERT_NE(tune_LoadBytes(shortTune.data(), shortTune.size()), nullptr);
        uint32_t shortTotal = 0;
        for (int i = 0; i < 200; ++i) {
            const uint32_t w = sampleRing.writeIndex;
            player_RunFrame();
            shortTotal += (sampleRing.writeIndex - w) & kSampleRingMask;
            sampleRing.readIndex = sampleRing.writeIndex;
        }
        EXPECT_EQ(oneLongPeriod, shortTotal);
        resetCarriedState();
        ASSERT_NE(tune_LoadBytes(shortTune.data(), shortTune.size()), nullptr);
        const std::vector<int16_t> want = render(60000);
        ASSERT_EQ(got.size(), want.size());
        size_t firstDifference = 0;
        while (firstDifference < got.size() && got[firstDifference] == want[firstDifference]) ++firstDifference;
        EXPECT_EQ(firstDifference, got.size()) << "entries differ from entry " << firstDifference;
    }
}

TEST(RunChips, StereoInterleavesFirstChipAtEvenOffsets) {
    // INIT $2300 only returns: both chips stay as reset, then the first is
    // made loud (volume-only 15 on all channels) so the two differ.
    auto prepare = [](bool stereo) {
        if (stereo) ASSERT_NE(loadFixture("tone", {"TYPE B", "INIT 2300", "PLAYER 2300", "STEREO"}), nullptr);
        else ASSERT_NE(loadFixture("tone", {"TYPE B", "INIT 2300", "PLAYER 2300"}), nullptr);
        for (uint16_t audc : {0xD201, 0xD203, 0xD205, 0xD207}) pokey_Write(pokeyChips[0], audc, 0x1F);
        for (int16_t& s : sampleRing.samples) s = 0x1234;
    };
    const uint32_t w = kSampleRingSize - 3;  // the run wraps past the ring's end

    prepare(false);
    sampleRing.writeIndex = sampleRing.readIndex = w;
    player_RunChips(114);
    const uint32_t m = (sampleRing.writeIndex - w) & kSampleRingMask;
    ASSERT_GE(m, 2u);
    ASSERT_LE(m, 3u);
    std::vector<int16_t> mono;
    for (uint32_t i = 0; i < m; ++i) mono.push_back(sampleRing.samples[(w + i) & kSampleRingMask]);
    EXPECT_EQ(sampleRing.samples[(w + m) & kSampleRingMask], 0x1234);
    EXPECT_EQ(pokeyChips[1].cycle, 0u);

    prepare(true);
    sampleRing.writeIndex = sampleRing.readIndex = w;
    player_RunChips(114);
    EXPECT_EQ(sampleRing.writeIndex, (w + 2 * m) & kSampleRingMask);
    EXPECT_EQ(pokeyChips[0].cycle, 114u);
    EXPECT_EQ(pokeyChips[1].cycle, 114u);
    for (uint32_t i = 0; i < m; ++i) {
        const int16_t first = sampleRing.samples[(w + 2 * i) & kSampleRingMask];
        const int16_t second = sampleRing.samples[(w + 2 * i + 1) & kSampleRingMask];
        EXPECT_EQ(first, mono[i]) << "first chip, sample " << i;
        EXPECT_LT(second, first) << "second chip, sample " << i;
    }
    EXPECT_EQ(sampleRing.samples[(w + 2 * m) & kSampleRingMask], 0x1234);
}

}  // namespace
