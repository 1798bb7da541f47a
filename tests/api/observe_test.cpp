// SPDX-License-Identifier: MIT
// Observing a song through the C interface: the period records and the write
// log of small fixture tunes against what their 6502 code does, the cycles
// of known loops, the bounded queues, the arithmetic from registers to
// pitch and note, and output that observation leaves byte for byte alone.
#include <cmath>
#include <string>
#include <vector>

#include "api_support.h"

namespace {

std::string fixture(const char* name) { return std::string(OBSERVE_FIXTURES) + "/" + name + ".qem"; }

// The given song started on a player that observes from before the start.
Player observing(const Bytes& tune, int song, const velmo_observe_options* options = nullptr) {
    // A tune that does not open gives a null player, which callers must check. The song is
    // selected after observation starts, so its INIT stores and first period are recorded. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    Player p = openBytes(tune);
    if (!p) return p;
    EXPECT_EQ(velmo_observe_start(p.get(), options), VELMO_OK);
    EXPECT_EQ(velmo_select_song(p.get(), song), VELMO_OK);
    return p;
}

// Fetching takes records out of the queue, so the loop runs until a call returns 0, and a later
// call gives only what was recorded since.
std::vector<velmo_period> takePeriods(velmo_player* p) {
    std::vector<velmo_period> all;
    velmo_period batch[7];  // an odd size, so that batches end mid-way
    for (size_t n; (n = velmo_observe_periods(p, batch, 7)) > 0;) all.insert(all.end(), batch, batch + n);
    return all;
}

// Drains the write log in the same way, in batches of 5.
std::vector<velmo_write> takeWrites(velmo_player* p) {
    std::vector<velmo_write> all;
    velmo_write batch[5];
    for (size_t n; (n = velmo_observe_writes(p, batch, 5)) > 0;) all.insert(all.end(), batch, batch + n);
    return all;
}

// That is 35568 cycles. At 1773447 cycles and 44100 frames a second it lasts about 884.46 frames,
// which is why the tests render 885 frames for each period they want.
constexpr int64_t kFrameCycles = 312 * 114;  // one period of a tune without FASTPLAY

// ---- the write log ---------------------------------------------------------

struct ExpectedWrite {
    int64_t cycle;  // within the period
    uint16_t address;
    // In stereo, bit 4 of the address picks the chip and the low four bits the register: $D21E is
    // chip 1, register 14, and $D2E8 is chip 0, register 8. In mono each address goes to chip 0.
    int chip;
    int reg;
    int value;
};

// observe_writes.s: the player's stores, one instruction a position.
const std::vector<ExpectedWrite> kPlayerStores = {
    {1, 0xD200, 0, 0, 0x21},  {3, 0xD201, 0, 1, 0xA4},  {5, 0xD2E8, 0, 8, 0x18},   {6, 0xD204, 0, 4, 0x00},
    {8, 0xD207, 0, 7, 0x21},  {9, 0xD210, 1, 0, 0x21},  {10, 0xD21E, 1, 14, 0x18}, {12, 0xD20F, 0, 15, 0x03},
};

// The same tune without its STEREO line: one chip, mirrored through $D2xx.
Bytes monoWrites() {
    // Only the header line is cut out, so the code and its stores stay exactly those of the stereo
    // tune.
    Bytes b = readFileBytes(fixture("observe_writes"));
    const std::string line = "STEREO\r\n";
    auto at = std::search(b.begin(), b.end(), line.begin(), line.end());
    EXPECT_NE(at, b.end());
    // Erasing from the end iterator would be undefined, so the bytes stay whole when the line is
    // not found; the check above has then already failed the test.
    if (at != b.end()) b.erase(at, at + line.size());
    return b;
}

TEST(ObserveWrites, LogIsTheStoresTheCodeMakes) {
    struct Case {
        const char* name;
        Bytes tune;
        int song;
        bool stereo;
    };
    const Case cases[] = {
        {"stereo song 0", readFileBytes(fixture("observe_writes")), 0, true},
        {"stereo song 1 (INIT stores too)", readFileBytes(fixture("observe_writes")), 1, true},
        {"mono song 1", monoWrites(), 1, false},
    };
    // The loop below runs from 0 through 3, which makes four periods of eight stores: 32 writes
    // for song 0 and 34 for song 1 with its two INIT stores. The 2755 frames rendered reach into
    // the fourth period, which starts near frame 2653.
    constexpr int kPeriods = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p = observing(c.tune, c.song);
        ASSERT_TRUE(p);
        // Three periods and a part of the fourth: the fourth has run whole.
        renderFrames(p.get(), 3 * 885 + 100);

        std::vector<ExpectedWrite> expected;
        if (c.song == 1) {
            // INIT runs at the song's start, before any scanline.
            expected.push_back({0, 0xD202, 0, 2, 0x5A});
            // $D213 has bit 4 set, so it is chip 1 in stereo and chip 0 in mono, while the logged
            // address stays as the code wrote it.
            expected.push_back({0, 0xD213, c.stereo ? 1 : 0, 3, 0x5A});
        }
        for (int k = 0; k <= kPeriods; ++k)
            for (ExpectedWrite w : kPlayerStores) {
                // The loop variable is a copy, so the shared table keeps its cycles within the
                // period. The third store of the second period, for example, is expected at 35568
                // + 5 = 35573.
                w.cycle += k * kFrameCycles;
                if (!c.stereo) w.chip = 0;
                expected.push_back(w);
            }

        const std::vector<velmo_write> got = takeWrites(p.get());
        // The loop indexes both lists by the size of one, so a different length has to end the
        // test here.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("write " + std::to_string(i));
            EXPECT_EQ(got[i].index, int64_t(i));
            EXPECT_EQ(got[i].cycle, expected[i].cycle);
            EXPECT_EQ(got[i].address, expected[i].address);
            EXPECT_EQ(got[i].chip, expected[i].chip);
            EXPECT_EQ(got[i].reg, expected[i].reg);
            EXPECT_EQ(got[i].value, expected[i].value);
        }
    }
}

TEST(ObserveWrites, PeriodRecordsHoldTheLastWrittenRegisters) {
    Player p = observing(readFileBytes(fixture("observe_writes")), 1);
    ASSERT_TRUE(p);
    renderFrames(p.get(), 2 * 885);
    const std::vector<velmo_period> periods = takePeriods(p.get());
    ASSERT_GE(periods.size(), 2u);
    // The 5A bytes come from INIT, which runs once, yet every period must show them because
    // registers keep their last value. A record holds registers 0 to 8 only, so the stores to
    // registers 14 and 15 do not appear.
    const uint8_t first[9] = {0x21, 0xA4, 0x5A, 0, 0x00, 0, 0, 0x21, 0x18};
    const uint8_t second[9] = {0x21, 0, 0, 0x5A, 0, 0, 0, 0, 0};
    for (const velmo_period& r : periods) {
        EXPECT_EQ(r.chips, 2);
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(r.regs[0][k], first[k]) << "chip 0 register " << k;
            EXPECT_EQ(r.regs[1][k], second[k]) << "chip 1 register " << k;
        }
    }
}

// ---- cycles ----------------------------------------------------------------

TEST(ObserveCycles, KnownLoopsGiveTheirCycles) {
    struct Case {
        const char* name;
        // The player routine costs the same in every period. The main program returns during the
        // first one, so its cycles are expected there and 0 in all later records.
        uint32_t playerCycles;
        uint32_t firstMainCycles;  // the main program's in the first period; 0 after
        uint32_t firstLines;       // 0: not checked
    };
    // Type S periods are 78 lines while the main program runs; once it has
    // returned, the chips run on to the driver's line 248.
    const Case cases[] = {
        {"observe_busy_b", 507, 0, 312},
        {"observe_busy_d", 507, 257, 312},
        {"observe_busy_s", 0, 269, 248},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p = observing(readFileBytes(fixture(c.name)), 0);
        ASSERT_TRUE(p);
        renderFrames(p.get(), 44100);
        const std::vector<velmo_period> periods = takePeriods(p.get());
        // At 312 lines a second of sound spans 44100 / 884.46 = 49.86 periods, and the fiftieth,
        // once begun, runs whole and is recorded.
        ASSERT_GE(periods.size(), 50u);
        int64_t start = 0;
        for (size_t i = 0; i < periods.size(); ++i) {
            const velmo_period& r = periods[i];
            SCOPED_TRACE("period " + std::to_string(i));
            EXPECT_EQ(r.index, int64_t(i));
            EXPECT_EQ(r.start_cycle, start);
            // A period is made of whole scanlines of 114 cycles, of which the processor gets 105.
            // For 312 lines that is 35568 cycles and 32760 for the processor.
            EXPECT_EQ(r.cycles % 114, 0u);
            EXPECT_EQ(r.processor_cycles, r.cycles / 114 * 105);
            // The frame is worked out from the song's start and rounded down, so rounding does not
            // add up: the first period ends at frame 884, the third at 2653 rather than 3 * 884 =
            // 2652.
            EXPECT_EQ(r.end_frame, (r.start_cycle + r.cycles) * 44100 / 1773447);
            EXPECT_EQ(r.player_cycles, c.playerCycles);
            EXPECT_EQ(r.main_cycles, i == 0 ? c.firstMainCycles : 0u);
            // The next record must start exactly where this one ended, so a gap or an overlap
            // shows up at once.
            start += r.cycles;
        }
        EXPECT_EQ(periods[0].cycles, c.firstLines * 114);
    }
}

// ---- the queues ------------------------------------------------------------

TEST(ObserveQueues, FullQueueDropsTheOldestAndCountsThem) {
    // The queues are held to 4 periods and 3 writes, far fewer than the render produces.
    velmo_observe_options o{VELMO_OBSERVE_PERIODS | VELMO_OBSERVE_WRITES, 4, 3};
    Player p = observing(readFileBytes(fixture("observe_writes")), 0, &o);
    ASSERT_TRUE(p);
    renderFrames(p.get(), 10 * 885);  // 10 periods run whole, 80 stores
    int64_t lostPeriods = -1, lostWrites = -1;
    ASSERT_EQ(velmo_observe_lost(p.get(), &lostPeriods, &lostWrites), VELMO_OK);
    const std::vector<velmo_period> periods = takePeriods(p.get());
    const std::vector<velmo_write> writes = takeWrites(p.get());
    ASSERT_EQ(periods.size(), 4u);
    ASSERT_EQ(writes.size(), 3u);
    // Indexes go on counting when records are dropped, so the last index plus 1 is the number ever
    // made. The render ends close to the border after the tenth period, hence the total is taken
    // from the records and not assumed.
    const int64_t madePeriods = periods.back().index + 1;
    const int64_t madeWrites = writes.back().index + 1;
    EXPECT_GE(madePeriods, 10);
    // Song 0 makes eight stores a period. Ten periods would mean 80 stores, with 6 periods and 77
    // stores lost.
    EXPECT_EQ(madeWrites, 8 * madePeriods);
    EXPECT_EQ(lostPeriods, madePeriods - 4);
    EXPECT_EQ(lostWrites, madeWrites - 3);
    for (size_t i = 0; i < periods.size(); ++i) EXPECT_EQ(periods[i].index, madePeriods - 4 + int64_t(i));
    for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i].index, madeWrites - 3 + int64_t(i));
    // The latest three stores are the period's last three.
    EXPECT_EQ(writes[0].address, 0xD210);
    EXPECT_EQ(writes[2].address, 0xD20F);
}

TEST(ObserveQueues, OnlyTheAskedRecordsAreKept) {
    const uint32_t kinds[] = {VELMO_OBSERVE_PERIODS, VELMO_OBSERVE_WRITES};
    for (uint32_t what : kinds) {
        // A capacity of 0 does not mean an empty queue: the kind that is asked for must still give
        // records.
        velmo_observe_options o{what, 0, 0};
        Player p = observing(readFileBytes(fixture("observe_writes")), 0, &o);
        ASSERT_TRUE(p);
        renderFrames(p.get(), 2 * 885);
        EXPECT_EQ(takePeriods(p.get()).empty(), what != VELMO_OBSERVE_PERIODS) << what;
        EXPECT_EQ(takeWrites(p.get()).empty(), what != VELMO_OBSERVE_WRITES) << what;
    }
}

TEST(ObserveQueues, StopAndRestart) {
    Player p = observing(readFileBytes(fixture("observe_writes")), 0);
    ASSERT_TRUE(p);
    renderFrames(p.get(), 2 * 885);
    // Stopping also discards what was queued: two periods have been played, but the fetch below
    // finds none.
    velmo_observe_stop(p.get());
    velmo_period r;
    EXPECT_EQ(velmo_observe_periods(p.get(), &r, 1), 0u);
    // Asking for the lost counts is an error while observation is off, which other tests use to
    // tell whether it is on.
    EXPECT_EQ(velmo_observe_lost(p.get(), nullptr, nullptr), VELMO_ERROR_ARGUMENT);
    renderFrames(p.get(), 885);
    EXPECT_EQ(velmo_observe_periods(p.get(), &r, 1), 0u);  // nothing while stopped

    // A start afresh counts from 0 again, with the song's time running on.
    ASSERT_EQ(velmo_observe_start(p.get(), nullptr), VELMO_OK);
    renderFrames(p.get(), 885);
    const std::vector<velmo_period> periods = takePeriods(p.get());
    ASSERT_FALSE(periods.empty());
    EXPECT_EQ(periods[0].index, 0);
    // Three periods' worth of sound was rendered before the restart, one of them unobserved. The
    // index begins again, but the start cycle still counts from the start of the song.
    EXPECT_GE(periods[0].start_cycle, 3 * kFrameCycles);
}

// Detection plays on a machine of its own; a seek plays the player's own
// machine forward, or back from an earlier point, and is recorded.
TEST(ObserveQueues, SeeksAndDetectionRecordWhatThePlayersMachinePlays) {
    Player p = openBytes(readFileBytes(bundledTune("demo.qem")));
    ASSERT_TRUE(p);
    ASSERT_EQ(velmo_observe_start(p.get(), nullptr), VELMO_OK);
    velmo_play_options o{};
    // Forces the length to be detected by playing the tune, which would fill the queue if it ran
    // on the observed machine.
    o.length.always_detect = 1;
    ASSERT_EQ(velmo_play_song(p.get(), 0, &o), VELMO_OK);
    velmo_period r;
    EXPECT_EQ(velmo_observe_periods(p.get(), &r, 1), 0u);

    // The integer division drops the fraction and gives 1773, so 3000 ms becomes 5319000 cycles,
    // 1341 fewer than the exact figure. That is little beside a period of 35568 cycles.
    constexpr int64_t kCyclesPerMs = 1773447 / 1000;
    ASSERT_EQ(velmo_seek(p.get(), 3000), VELMO_OK);
    std::vector<velmo_period> forward = takePeriods(p.get());
    ASSERT_FALSE(forward.empty());
    // The seek starts from a snapshot the detection left, at or before it.
    EXPECT_LE(forward.front().start_cycle, 3000 * kCyclesPerMs);
    for (size_t i = 1; i < forward.size(); ++i)
        EXPECT_EQ(forward[i].start_cycle, forward[i - 1].start_cycle + forward[i - 1].cycles);
    // The last period recorded must contain the target: it starts before 3000 ms and ends at or
    // after it, so the seek plays no further period.
    EXPECT_GE(forward.back().start_cycle + forward.back().cycles, 3000 * kCyclesPerMs);
    EXPECT_LT(forward.back().start_cycle, 3000 * kCyclesPerMs);

    renderFrames(p.get(), 44100);
    // Empties the queue, so that the records taken below come only from the seek back and the
    // short render after it.
    takePeriods(p.get());
    ASSERT_EQ(velmo_seek(p.get(), 500), VELMO_OK);
    // These 735 frames are a sixtieth of a second, less than one period, enough to play on from
    // the target without moving far past it.
    renderFrames(p.get(), 735);
    const std::vector<velmo_period> back = takePeriods(p.get());
    ASSERT_FALSE(back.empty());
    EXPECT_LE(back.front().start_cycle, 500 * kCyclesPerMs);
    EXPECT_GE(back.back().start_cycle + back.back().cycles, 500 * kCyclesPerMs);
}

TEST(ObserveQueues, BadArgumentsChangeNothing) {
    Player p = openBytes(readFileBytes(fixture("observe_writes")));
    ASSERT_TRUE(p);
    // One row has a kind bit that is refused, the others go one past the largest capacity, once
    // for each queue.
    const velmo_observe_options bad[] = {
        {0x4, 0, 0},
        {0, VELMO_OBSERVE_MAX_CAPACITY + 1, 0},
        {0, 0, VELMO_OBSERVE_MAX_CAPACITY + 1},
    };
    for (const velmo_observe_options& o : bad) {
        EXPECT_EQ(velmo_observe_start(p.get(), &o), VELMO_ERROR_ARGUMENT);
        EXPECT_EQ(velmo_observe_lost(p.get(), nullptr, nullptr), VELMO_ERROR_ARGUMENT);  // still off
    }
    // Without a player, starting reports an error, stopping does nothing and fetching gives no
    // records.
    EXPECT_EQ(velmo_observe_start(nullptr, nullptr), VELMO_ERROR_ARGUMENT);
    velmo_observe_stop(nullptr);
    velmo_period r;
    velmo_write w;
    EXPECT_EQ(velmo_observe_periods(nullptr, &r, 1), 0u);
    EXPECT_EQ(velmo_observe_writes(nullptr, &w, 1), 0u);
    ASSERT_EQ(velmo_observe_start(p.get(), nullptr), VELMO_OK);
    renderFrames(p.get(), 885);
    // A null buffer or room for no records returns 0 and must not use up the queue; the proper
    // fetch that follows still finds the period.
    EXPECT_EQ(velmo_observe_periods(p.get(), nullptr, 1), 0u);
    EXPECT_EQ(velmo_observe_periods(p.get(), &r, 0), 0u);
    EXPECT_EQ(velmo_observe_periods(p.get(), &r, 1), 1u);  // the records stayed
}

// ---- output ----------------------------------------------------------------

// Observation on or off, every render gives the same bytes: mono and stereo,
// all four player types, and after a seek back.
TEST(ObserveOutput, PcmIsByteIdentical) {
    const std::string tunes[] = {
        bundledTune("demo.qem"), bundledTune("stereo.qem"), fixture("observe_clocks"),
        fixture("observe_busy_d"), fixture("observe_busy_s"), fixture("observe_writes"),
    };
    for (const std::string& path : tunes) {
        SCOPED_TRACE(path);
        const Bytes tune = readFileBytes(path);
        Player plain = openBytes(tune);
        Player watched = openBytes(tune);
        ASSERT_TRUE(plain && watched);
        ASSERT_EQ(velmo_observe_start(watched.get(), nullptr), VELMO_OK);
        // The song is started afresh on both players after observation is on, so they play from
        // the same point.
        for (velmo_player* p : {plain.get(), watched.get()}) ASSERT_EQ(velmo_select_song(p, 0), VELMO_OK);
        const Pcm a = renderFrames(plain.get(), 6 * 44100, 1000);
        const Pcm b = renderFrames(watched.get(), 6 * 44100, 1000);
        // A result of -1 means that no difference was found.
        EXPECT_EQ(firstDifference(a, b), -1);
        for (velmo_player* p : {plain.get(), watched.get()}) ASSERT_EQ(velmo_seek(p, 1500), VELMO_OK);
        EXPECT_EQ(firstDifference(renderFrames(plain.get(), 44100), renderFrames(watched.get(), 44100)), -1);
        // Guards the comparison: if nothing had been recorded, equal output would prove nothing
        // about observing.
        EXPECT_FALSE(takePeriods(watched.get()).empty());
    }
}

// ---- from registers to pitch and note --------------------------------------

struct ClockCase {
    int song;  // of observe_clocks.s
    int channel;
    velmo_channel_kind kind;
    // The period is the divider in clock ticks. It is the register value plus 1 on a base clock,
    // plus 4 at the machine clock and plus 7 for a joined pair at the machine clock. Song 3, with
    // 192 in its register, has 196, and 1773447 / (2 * 196) gives 4524.0995 Hz.
    uint32_t period;
    double hz;
    int machineClocked;
    int joined;
    const char* note;
    double cents;
};

// Frequencies worked out by hand: clock / (2 * period), with the machine
// clock 1773447 Hz and the base clock 1773447 / 28 or / 112 Hz.
const ClockCase kClockCases[] = {
    {0, 0, VELMO_CHANNEL_TONE, 100, 316.6870, 0, 0, "D#4", 30.66},
    {1, 1, VELMO_CHANNEL_TONE, 32, 247.4117, 0, 0, "B3", 3.29},
    {2, 0, VELMO_CHANNEL_TONE, 259, 3423.6429, 1, 0, "A7", -48.05},
    {3, 2, VELMO_CHANNEL_TONE, 196, 4524.0995, 1, 0, "C#8", 34.47},
    {4, 1, VELMO_CHANNEL_TONE, 4667, 189.9986, 1, 1, "F#3", 46.18},
    {4, 0, VELMO_CHANNEL_JOINED_LOW, 0x34 + 7, 0.0, 1, 1, nullptr, 0},
    {5, 3, VELMO_CHANNEL_TONE, 257, 123.2245, 0, 1, "B2", -3.46},
    {5, 2, VELMO_CHANNEL_JOINED_LOW, 1, 31668.6964, 0, 1, nullptr, 0},
    {6, 1, VELMO_CHANNEL_TONE, 17, 465.7161, 0, 1, "A#4", -1.66},
    {7, 3, VELMO_CHANNEL_TONE, 4103, 216.1159, 1, 1, "A3", -30.84},
};

// The rate at which the level crosses the middle between its extremes
// upward, in a mono render: a pure tone's frequency.
double risingCrossingsPerSecond(const Pcm& pcm) {
    // Samples come in left and right pairs, so stepping by 2 reads one side, which is enough in
    // mono. The extremes start at opposite ends so that the first sample replaces both.
    int lo = 32767, hi = -32768;
    for (size_t i = 0; i < pcm.size(); i += 2) lo = std::min<int>(lo, pcm[i]), hi = std::max<int>(hi, pcm[i]);
    const int mid = (lo + hi) / 2;
    size_t crossings = 0;
    // Only a step from below the middle to it or above counts, which happens once in each cycle of
    // a pure tone.
    for (size_t i = 2; i < pcm.size(); i += 2) crossings += pcm[i - 2] < mid && pcm[i] >= mid;
    // Half the samples are frames, so two seconds of sound are 88200 frames and the result is half
    // the crossings counted. The render must not be empty, as its length is the divisor.
    return double(crossings) * 44100.0 / double(pcm.size() / 2);
}

TEST(ObservePitch, EachClockArrangementGivesItsFrequencyAndNote) {
    const Bytes tune = readFileBytes(fixture("observe_clocks"));
    for (const ClockCase& c : kClockCases) {
        SCOPED_TRACE("song " + std::to_string(c.song) + " channel " + std::to_string(c.channel));
        Player p = observing(tune, c.song);
        ASSERT_TRUE(p);
        const Pcm pcm = renderFrames(p.get(), 2 * 44100);
        const std::vector<velmo_period> periods = takePeriods(p.get());
        ASSERT_FALSE(periods.empty());
        velmo_channel ch;
        // The last record is used, when the song's registers have long been set; the pitch is
        // worked out from these nine bytes alone, without the player.
        ASSERT_EQ(velmo_channel_state(periods.back().regs[0], c.channel, VELMO_CLOCK_PAL, &ch), VELMO_OK);
        EXPECT_EQ(ch.kind, c.kind);
        EXPECT_EQ(ch.period, c.period);
        EXPECT_NEAR(ch.hz, c.hz, 1e-3);
        EXPECT_EQ(ch.machine_clocked, c.machineClocked);
        EXPECT_EQ(ch.joined, c.joined);
        // The low half of a joined pair has no note of its own in the table, so its row ends with
        // the state checks.
        if (!c.note) continue;
        EXPECT_EQ(ch.volume, 10);
        EXPECT_EQ(ch.distortion, 5);
        velmo_note n;
        ASSERT_EQ(velmo_note_of(ch.hz, &n), VELMO_OK);
        EXPECT_STREQ(n.name, c.note);
        EXPECT_NEAR(n.cents, c.cents, 0.01);
        // What the chip plays is that pitch: the one tone of the song, heard.
        EXPECT_NEAR(risingCrossingsPerSecond(pcm), c.hz, c.hz * 0.005 + 1.0);
    }
}

// The limit for a pure tone is 80 machine cycles a period. On the base clock period 2 is 2 * 28 =
// 56 cycles and is silenced, while period 3 is 84 and sounds; at the machine clock the border lies
// between 79 and 80. Noise sounds even at period 1. A silenced channel still reports its period
// and frequency.
TEST(ObservePitch, ChannelStateCases) {
    struct Case {
        const char* what;
        uint8_t regs[9];
        int channel;
        velmo_machine_clock clock;
        velmo_channel_kind kind;
        uint32_t period;
        double hz;
        int highPass;
    };
    // AUDF1 AUDC1 AUDF2 AUDC2 AUDF3 AUDC3 AUDF4 AUDC4 AUDCTL
    const Case cases[] = {
        {"pure tone of period 2 is silenced", {1, 0xA8, 0, 0, 0, 0, 0, 0, 0x00}, 0, VELMO_CLOCK_PAL,
         VELMO_CHANNEL_TOO_HIGH, 2, 15834.3482, 0},
        {"period 3 sounds", {2, 0xA8, 0, 0, 0, 0, 0, 0, 0x00}, 0, VELMO_CLOCK_PAL, VELMO_CHANNEL_TONE, 3,
         10556.2321, 0},
        {"noise of period 1 sounds", {0, 0x88, 0, 0, 0, 0, 0, 0, 0x00}, 0, VELMO_CLOCK_PAL, VELMO_CHANNEL_TONE, 1,
         31668.6964, 0},
        {"machine clock below 80 cycles is silenced", {75, 0xAF, 0, 0, 0, 0, 0, 0, 0x40}, 0, VELMO_CLOCK_PAL,
         VELMO_CHANNEL_TOO_HIGH, 79, 11224.3481, 0},
        {"machine clock at 80 cycles sounds", {76, 0xAF, 0, 0, 0, 0, 0, 0, 0x40}, 0, VELMO_CLOCK_PAL,
         VELMO_CHANNEL_TONE, 80, 11084.0438, 0},
        {"channel 2 keeps the base clock beside a fast channel 1", {0, 0, 9, 0xAF, 0, 0, 0, 0, 0x40}, 1,
         VELMO_CLOCK_PAL, VELMO_CHANNEL_TONE, 10, 3166.8696, 0},
        {"joined fast pair below 80 cycles is silenced", {0x48, 0, 0, 0xAF, 0, 0, 0, 0, 0x50}, 1, VELMO_CLOCK_PAL,
         VELMO_CHANNEL_TOO_HIGH, 79, 11224.3481, 0},
        {"volume only", {9, 0x1F, 0, 0, 0, 0, 0, 0, 0x00}, 0, VELMO_CLOCK_PAL, VELMO_CHANNEL_VOLUME_ONLY, 10,
         3166.8696, 0},
        {"high-pass on channel 1", {9, 0xAF, 0, 0, 0, 0, 0, 0, 0x04}, 0, VELMO_CLOCK_PAL, VELMO_CHANNEL_TONE, 10,
         3166.8696, 1},
        {"high-pass on channel 2", {0, 0, 9, 0xAF, 0, 0, 0, 0, 0x02}, 1, VELMO_CLOCK_PAL, VELMO_CHANNEL_TONE, 10,
         3166.8696, 1},
        {"NTSC base clock", {0x79, 0xAF, 0, 0, 0, 0, 0, 0, 0x00}, 0, VELMO_CLOCK_NTSC, VELMO_CHANNEL_TONE, 122,
         261.9690, 0},
        {"NTSC machine clock", {0, 0, 0, 0, 0xFF, 0xAF, 0, 0, 0x20}, 2, VELMO_CLOCK_NTSC, VELMO_CHANNEL_TONE, 259,
         3455.1593, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velmo_channel ch;
        ASSERT_EQ(velmo_channel_state(c.regs, c.channel, c.clock, &ch), VELMO_OK);
        EXPECT_EQ(ch.kind, c.kind);
        EXPECT_EQ(ch.period, c.period);
        EXPECT_NEAR(ch.hz, c.hz, 1e-3);
        EXPECT_EQ(ch.high_pass, c.highPass);
        // Each channel has a frequency and a control byte side by side, so channel 1 has its
        // control byte at index 3. The low four bits are the volume and the top three the
        // distortion: $A8 gives 8 and 5.
        EXPECT_EQ(ch.volume, c.regs[2 * c.channel + 1] & 15);
        EXPECT_EQ(ch.distortion, c.regs[2 * c.channel + 1] >> 5);
    }
    const uint8_t regs[9] = {};
    velmo_channel ch;
    EXPECT_EQ(velmo_channel_state(nullptr, 0, VELMO_CLOCK_PAL, &ch), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_channel_state(regs, 0, VELMO_CLOCK_PAL, nullptr), VELMO_ERROR_ARGUMENT);
    // Channels run from 0 to 3, so 4 and -1 are the nearest numbers outside on either side.
    EXPECT_EQ(velmo_channel_state(regs, 4, VELMO_CLOCK_PAL, &ch), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_channel_state(regs, -1, VELMO_CLOCK_PAL, &ch), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_channel_state(regs, 0, velmo_machine_clock(2), &ch), VELMO_ERROR_ARGUMENT);
}

TEST(ObservePitch, NoteNames) {
    struct Case {
        double hz;
        const char* name;
        int midi;
        int octave;
        double cents;
    };
    // The number is 69 + 12 * log2(hz / 440) rounded to the nearest note, with cents for the rest.
    // 2 Hz comes to -24.376, which is note -24 and -37.63 cents. The octave is the number divided
    // by 12, rounded down, less 1, so -24 is in octave -3.
    const Case cases[] = {
        {440.0, "A4", 69, 4, 0.0},          {261.6256, "C4", 60, 4, 0.0},      {466.1638, "A#4", 70, 4, 0.0},
        {445.0, "A4", 69, 4, 19.56},        {430.0, "A4", 69, 4, -39.80},      {27.5, "A0", 21, 0, 0.0},
        {4186.009, "C8", 108, 8, 0.0},      {8.175799, "C-1", 0, -1, 0.0},     {2.0, "C-3", -24, -3, -37.63},
        {493.8833, "B4", 71, 4, 0.0},       {500.0, "B4", 71, 4, 21.31},       {1.0, "C-4", -36, -4, -37.63},
        {1e6, "B15", 203, 15, -19.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        velmo_note n;
        ASSERT_EQ(velmo_note_of(c.hz, &n), VELMO_OK);
        EXPECT_STREQ(n.name, c.name);
        EXPECT_EQ(n.midi, c.midi);
        EXPECT_EQ(n.octave, c.octave);
        EXPECT_NEAR(n.cents, c.cents, 0.01);
    }
    velmo_note n;
    // 1 Hz and 1 MHz are accepted in the table above, while 0.5 and 2e6 fall outside. NaN has a
    // place here because every ordered comparison with it is false, so it can slip past a plain
    // range check.
    for (double bad : {0.0, -440.0, 0.5, 2e6, std::nan("")}) EXPECT_EQ(velmo_note_of(bad, &n), VELMO_ERROR_ARGUMENT);
    EXPECT_EQ(velmo_note_of(440.0, nullptr), VELMO_ERROR_ARGUMENT);
}

}  // namespace
