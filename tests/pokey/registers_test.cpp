// SPDX-License-Identifier: MIT
// Register writes and reads, interrupt status and RANDOM.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "machine/memory_map.h"
#include "pokey_fixture.h"

namespace {

// The stores are made in list order on a fresh chip, and some rows rely on it: a late store must
// update a channel other than the one it addresses.
struct PairCase {
    const char* name;
    std::vector<std::pair<int, int>> writes;  // register offset, value
    int channel;                              // 0..3
    int32_t reload;
    uint8_t audible;
};

}  // namespace

// Audibility depends on the AUDC rule as well as the period. With rules 5 and 7, which count as
// tones, a base clock period of 2 is muted and 3 is heard; on the machine clock 79 is muted and 80
// is heard. Noise such as 0x8F is heard even at period 1, yet the lower channel of a joined pair
// on the machine clock is muted here with noise too.
TEST(PokeyPairs, RecomputationTable) {
    // A base clock period is AUDF + 1. The machine clock adds 4 instead, or 7 for a joined pair,
    // whose upper channel counts 256 times the upper AUDF plus the lower one. Joined AUDF values
    // 0x48 and 0 thus give 72 + 7 = 79, and 0 and 1 give 256 + 7 = 263. The longest, 0xFFFF + 1 =
    // 65536, no longer fits in 16 bits.
    const PairCase cases[] = {
        {"base tone too short", {{1, 0xA0}, {0, 1}}, 0, 2, 0},
        {"base tone long enough", {{1, 0xA0}, {0, 2}}, 0, 3, 15},
        {"base noise any period", {{1, 0x8F}, {0, 0}}, 0, 1, 15},
        {"base rule 7 counts as tone", {{1, 0xE0}, {0, 1}}, 0, 2, 0},
        {"base rule 6 is no tone", {{1, 0xC0}, {0, 1}}, 0, 2, 15},
        {"fast tone 79", {{8, 0x40}, {1, 0xAF}, {0, 75}}, 0, 79, 0},
        {"fast tone 80", {{8, 0x40}, {1, 0xAF}, {0, 76}}, 0, 80, 15},
        {"fast noise short", {{8, 0x40}, {1, 0x8F}, {0, 0}}, 0, 4, 15},
        {"fast pair upper stays base", {{8, 0x40}, {3, 0xAF}, {2, 1}}, 1, 2, 0},
        {"fast joined upper 79", {{8, 0x50}, {0, 0x48}, {2, 0}, {3, 0xAF}}, 1, 79, 0},
        {"fast joined lower silenced", {{8, 0x50}, {0, 0x48}, {2, 0}, {1, 0x8F}}, 0, 0x48 + 7, 0},
        {"fast joined upper 80", {{8, 0x50}, {0, 0x49}, {2, 0}, {3, 0xAF}}, 1, 80, 15},
        {"base joined lower", {{8, 0x10}, {0, 0x34}, {2, 0x12}}, 0, 0x35, 15},
        {"base joined upper", {{8, 0x10}, {0, 0x34}, {2, 0x12}}, 1, 0x1235, 15},
        {"base joined lower tone short", {{8, 0x10}, {1, 0xA0}, {0, 1}, {2, 5}}, 0, 2, 0},
        {"base joined upper tone short", {{8, 0x10}, {3, 0xA0}, {0, 1}, {2, 0}}, 1, 2, 0},
        {"pair 2 fast joined lower", {{8, 0x28}, {4, 0}, {6, 1}, {5, 0xAF}}, 2, 7, 0},
        {"pair 2 fast joined upper", {{8, 0x28}, {4, 0}, {6, 1}, {7, 0xAF}}, 3, 263, 15},
        {"pair 2 fast lower", {{8, 0x20}, {4, 200}, {5, 0xAF}}, 2, 204, 15},
        {"pair 2 base upper", {{8, 0x20}, {6, 200}, {7, 0xAF}}, 3, 201, 15},
        {"pair 2 base joined", {{8, 0x08}, {4, 0xFF}, {6, 0xFF}}, 3, 65536, 15},
        {"pair 1 bits leave pair 2 alone", {{8, 0x50}, {4, 3}, {6, 3}}, 3, 4, 15},
        {"AUDF1 write recomputes channel 2", {{3, 0xAF}, {8, 0x50}, {2, 0}, {0, 0x49}}, 1, 80, 15},
        {"AUDCTL write recomputes", {{0, 0x10}, {2, 0x02}, {8, 0x10}}, 1, 0x0211, 15},
        {"value above 255 keeps low byte", {{0, 0x1A5}}, 0, 0xA6, 15},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PokeyChip chip = freshChip();
        writeRegs(chip, k.writes);
        EXPECT_EQ(chip.reload[k.channel], k.reload);
        EXPECT_EQ(chip.audible.ch[k.channel], k.audible);
    }
}

// The top three bits of AUDC pick the rule, bit 4 selects volume only and the low four bits are
// the volume: 0x37 is 001 1 0111, so rule 1, volume only 15 and volume 7. One chip takes two
// values per channel, so the second must replace what the first left.
TEST(PokeyRegisters, ChannelControlFields) {
    PokeyChip chip = freshChip();
    const struct { int ch; uint8_t v; uint8_t rule, volume, volumeOnly; } cases[] = {
        {0, 0xAF, 5, 15, 0}, {1, 0x1F, 0, 15, 15}, {2, 0x37, 1, 7, 15}, {3, 0xE3, 7, 3, 0},
        {0, 0xC0, 6, 0, 0},  {1, 0x5A, 2, 10, 15}, {2, 0x64, 3, 4, 0},  {3, 0x88, 4, 8, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.v);
        pokey_Write(chip, static_cast<uint16_t>(0xD201 + 2 * k.ch), k.v);
        EXPECT_EQ(chip.audc[k.ch], k.v);
        EXPECT_EQ(chip.outputRule[k.ch], k.rule);
        EXPECT_EQ(chip.ruleRoutine[k.ch], outputRuleRoutines[k.ch][k.rule]);
        EXPECT_EQ(chip.volume.ch[k.ch], k.volume);
        EXPECT_EQ(chip.volumeOnly.ch[k.ch], k.volumeOnly);
    }
}

// Bit 0 slows the base clock from 28 to 112 cycles and bit 7 shortens the noise mask from 17 bits
// to 9. Bits 2 and 1 switch on the high-pass of channels 1 and 2, each with its own byte in the
// word, so 0x06 gives 0x00000F0F.
TEST(PokeyRegisters, AudctlClockAndFilterFields) {
    const struct { uint8_t v; uint32_t divider, mask, highPass; } cases[] = {
        {0x00, 28, 131071, 0}, {0x01, 112, 131071, 0}, {0x80, 28, 511, 0},
        {0x06, 28, 131071, 0x00000F0F}, {0x04, 28, 131071, 0x0000000F}, {0x02, 28, 131071, 0x00000F00},
        {0xFF, 112, 511, 0x00000F0F},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.v);
        PokeyChip chip = freshChip();
        pokey_Write(chip, 0xD208, k.v);
        EXPECT_EQ(chip.audctl, k.v);
        EXPECT_EQ(chip.baseDivider, k.divider);
        EXPECT_EQ(chip.poly17Mask, k.mask);
        EXPECT_EQ(chip.highPass.word, k.highPass);
    }
}

// A pair's upper counter restarts at 2 when its join bit changes, whether the bit is set or
// cleared. Bit 4 governs channel 2 and bit 3 channel 4, independently of each other.
TEST(PokeyRegisters, JoinChangeRestartsUpperCounter) {
    PokeyChip chip = freshChip();
    // The values put into the counters differ from the restart value 2, so a counter left alone
    // can be told from a restarted one.
    chip.counter[1] = chip.counter[3] = 77;
    pokey_Write(chip, 0xD208, 0x10);
    EXPECT_EQ(chip.counter[1], 2u);
    EXPECT_EQ(chip.counter[3], 77u);
    chip.counter[1] = 55;
    pokey_Write(chip, 0xD208, 0x10);
    EXPECT_EQ(chip.counter[1], 55u) << "same join bit: no restart";
    pokey_Write(chip, 0xD208, 0x18);
    EXPECT_EQ(chip.counter[1], 55u);
    EXPECT_EQ(chip.counter[3], 2u);
    chip.counter[1] = chip.counter[3] = 9;
    pokey_Write(chip, 0xD208, 0x00);
    EXPECT_EQ(chip.counter[1], 2u);
    EXPECT_EQ(chip.counter[3], 2u);
    // Period writes never touch the counters.
    chip.counter[0] = 33;
    writeRegs(chip, {{0, 200}, {1, 0xAF}, {2, 7}, {3, 0xA1}});
    EXPECT_EQ(chip.counter[0], 33u);
    EXPECT_EQ(chip.counter[1], 2u);
}

// All fields, padding excluded, so that "no effect" can be checked exactly.
static bool sameState(const PokeyChip& a, const PokeyChip& b) {
    // The comparison goes field by field, so a field added to PokeyChip must be added here as
    // well; otherwise a store that changes it would still pass as inert.
    return std::memcmp(a.audf, b.audf, sizeof a.audf) == 0 && std::memcmp(a.audc, b.audc, sizeof a.audc) == 0 &&
           a.audctl == b.audctl && a.irqen == b.irqen && a.irqst == b.irqst && a.irqPending == b.irqPending &&
           std::memcmp(a.reload, b.reload, sizeof a.reload) == 0 &&
           std::memcmp(a.counter, b.counter, sizeof a.counter) == 0 &&
           std::memcmp(a.outputRule, b.outputRule, sizeof a.outputRule) == 0 &&
           std::memcmp(a.ruleRoutine, b.ruleRoutine, sizeof a.ruleRoutine) == 0 && a.output.word == b.output.word &&
           a.audible.word == b.audible.word && a.volume.word == b.volume.word &&
           a.volumeOnly.word == b.volumeOnly.word && a.highPass.word == b.highPass.word &&
           a.highPassLatch.word == b.highPassLatch.word && a.baseDivider == b.baseDivider &&
           a.poly17Mask == b.poly17Mask && a.cycle == b.cycle && a.basePhase == b.basePhase &&
           a.poly4Offset == b.poly4Offset && a.poly5Offset == b.poly5Offset && a.timerFlag == b.timerFlag &&
           a.sampleAccumulator == b.sampleAccumulator && a.filterLevel == b.filterLevel;
}

// Writes skip the period work when they change nothing it depends on; the
// periods and audibility they leave must still be what a full recomputation
// from the registers gives, whatever the order and repetition of writes.
TEST(PokeyRegisters, PeriodsStayInStepWithTheRegisters) {
    // The values lie on both sides of the audibility limits: AUDF 1 and 2 give base clock periods
    // 2 and 3, while 75 and 76 give 79 and 80 on the machine clock. The AUDCTL values mix the join
    // and clock bits of both pairs.
    const uint8_t audfValues[] = {0, 1, 2, 3, 75, 76, 0xFF};
    const uint8_t audcValues[] = {0x00, 0xA0, 0xA5, 0xE3, 0x8F, 0x1F, 0x20, 0xC0};
    const uint8_t audctlValues[] = {0x00, 0x10, 0x40, 0x50, 0x28, 0x78, 0x01, 0xFF};
    for (uint8_t before : {0x00, 0x50, 0x28, 0xFF}) {
        PokeyChip chip = freshChip(before);
        // The fixed seed repeats the same stores in each run, so a reported write number can be
        // found again. The upper 16 bits are used because the low bits of such a generator repeat
        // after a short period.
        uint32_t seed = 12345u + before;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 16;
        };
        for (int i = 0; i < 20000; ++i) {
            const int r = static_cast<int>(next() % 9);
            const uint32_t pick = next();
            uint8_t v = static_cast<uint8_t>(next());
            // Three picks in four take a table value and the fourth keeps the random byte. The
            // remainder decides that and the quotient selects the entry: pick 13 has remainder 1
            // and quotient 3, so it takes entry 3.
            if (pick % 4 != 0) {
                if (r == 8) v = audctlValues[pick / 4 % 8];
                else if (r % 2 == 0) v = audfValues[pick / 4 % 7];
                else v = audcValues[pick / 4 % 8];
            }
            pokey_Write(chip, static_cast<uint16_t>(0xD200 + r), v);
            // The recomputation works on a copy, so the chip itself keeps the periods its stores
            // left and a stale one can carry over into later writes.
            PokeyChip full = chip;
            pokey_RecomputePeriods(full);
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(chip.reload[c], full.reload[c]) << "write " << i << ", channel " << c;
                ASSERT_EQ(chip.audible.ch[c], full.audible.ch[c]) << "write " << i << ", channel " << c;
            }
        }
    }
}

TEST(PokeyRegisters, InertRegistersChangeNothing) {
    ChipBench bench;
    PokeyChip& chip = bench.chip;
    // Registers, a join bit and IRQEN are set and the chip is run first, so a store that cleared
    // or restarted something would show against values other than those after a reset.
    writeRegs(chip, {{0, 9}, {1, 0xAF}, {8, 0x51}, {14, 0x01}});
    bench.collect(500);
    for (int r : {9, 10, 11, 12, 13, 15}) {
        for (int v : {0x00, 0xFF, 0x5A}) {
            const PokeyChip before = chip;
            pokey_Write(chip, static_cast<uint16_t>(0xD200 + r), static_cast<uint32_t>(v));
            EXPECT_TRUE(sameState(before, chip)) << "register " << r << " value " << v;
        }
    }
}

// pokey_WriteChangesState says false exactly when pokey_Write leaves the chip
// as it was: the frame driver drops such stores and keeps the scanlines it
// put off, so a write it calls inert must really be one. Every register, from
// chips in several states, with the value each register holds and others.
TEST(PokeyRegisters, WriteChangesStateAgreesWithTheWrite) {
    const std::vector<std::pair<int, int>> setUps[] = {
        {},
        {{0, 9}, {1, 0xAF}, {2, 0x30}, {3, 0x1F}, {8, 0x51}, {14, 0x01}},
        {{4, 0xFF}, {5, 0xC4}, {6, 0x02}, {7, 0xA8}, {8, 0x28}, {14, 0x05}},
    };
    for (size_t s = 0; s < std::size(setUps); ++s) {
        for (uint8_t irqst : {0x00, 0x01, 0x05}) {
            PokeyChip chip = freshChip();
            writeRegs(chip, setUps[s]);
            pokey_RaiseIrq(chip, irqst);
            for (int r = 0; r < 16; ++r) {
                // Below 8, even offsets are AUDF and odd ones AUDC, so register 5 reads audc[2].
                // The IRQEN value is what register 14 holds; for the inert registers it is just
                // one more value to try.
                const uint8_t held = r < 8 ? ((r & 1) ? chip.audc[r >> 1] : uint8_t(chip.audf[r >> 1]))
                                           : (r == 8 ? chip.audctl : chip.irqen);
                for (int v : {int(held), 0x00, 0x01, 0x05, 0x20, 0xA0, 0xAF, 0xFF}) {
                    // Each value starts from the same chip, and the question must come before the
                    // store, since it is about the state the store meets. Storing the held value
                    // is not always inert: with IRQEN 0x01 and status 0x05, storing 0x01 again
                    // clears status bit 2, so the answer has to be true.
                    PokeyChip written = chip;
                    const uint16_t address = static_cast<uint16_t>(0xD200 + r);
                    const bool changes = pokey_WriteChangesState(written, address, static_cast<uint8_t>(v));
                    pokey_Write(written, address, static_cast<uint32_t>(v));
                    EXPECT_EQ(changes, !sameState(chip, written))
                        << "set-up " << s << ", IRQST " << int(irqst) << ", register " << r << ", value " << v;
                }
            }
        }
    }
}

// The memory map's version of it: the second chip's IRQEN is not connected,
// and a mono tune sees its one chip through the whole page.
TEST(PokeyRegisters, ChipStoreChangesFollowsTheRouting) {
    // The calls below ask about a store without making it. The registers therefore keep their
    // reset values, and the same address can be asked about again once the stereo flag has changed
    // the routing.
    auto m = std::make_unique<Machine>();
    machine_PowerOn(*m);
    pokey_Reset(m->chips[0]);
    pokey_Reset(m->chips[1]);
    EXPECT_TRUE(machine_ChipStoreChanges(*m, 0xD21E, 0x01)) << "mono: the first chip's IRQEN";
    EXPECT_TRUE(machine_ChipStoreChanges(*m, 0xD210, 0x07)) << "mono: the first chip's AUDF1";
    EXPECT_FALSE(machine_ChipStoreChanges(*m, 0xD210, 0x00));
    m->tune.header.stereo = true;
    EXPECT_FALSE(machine_ChipStoreChanges(*m, 0xD21E, 0x01)) << "stereo: the second chip's IRQEN";
    EXPECT_TRUE(machine_ChipStoreChanges(*m, 0xD20E, 0x01));
    m->chips[1].audc[2] = 0x44;
    EXPECT_FALSE(machine_ChipStoreChanges(*m, 0xD215, 0x44)) << "stereo: the second chip's AUDC3";
    EXPECT_TRUE(machine_ChipStoreChanges(*m, 0xD205, 0x44)) << "the first chip's AUDC3 holds 0";
}

TEST(PokeyRegisters, OnlyLowFourAddressBitsSelect) {
    PokeyChip chip = freshChip();
    pokey_Write(chip, 0xD2E0, 0x1A5);
    EXPECT_EQ(chip.audf[0], 0xA5u);
    pokey_Write(chip, 0xD2E8, 0x01);
    EXPECT_EQ(chip.audctl, 0x01);
    pokey_Write(chip, 0xD217, 0x3C);
    EXPECT_EQ(chip.audc[3], 0x3C);
}

// Raising an interrupt adds its bits to the status, enabled or not. A store to IRQEN drops the
// status bits it does not name, so 0xC1 becomes 0x40 when 0x40 is stored, and it sets pending if
// an enabled bit remains in the status.
TEST(PokeyIrq, EnableAndStatus) {
    PokeyChip chip = freshChip();
    chip.irqst = 0x01;
    pokey_Write(chip, 0xD20E, 0x01);
    EXPECT_EQ(chip.irqen, 0x01);
    EXPECT_EQ(chip.irqPending, 1);
    pokey_Write(chip, 0xD20E, 0x00);
    EXPECT_EQ(chip.irqst, 0x00);
    EXPECT_EQ(chip.irqPending, 0);

    pokey_RaiseIrq(chip, 0x01);
    EXPECT_EQ(chip.irqst, 0x01) << "status is recorded even when disabled";
    EXPECT_EQ(chip.irqPending, 0);
    pokey_Write(chip, 0xD20E, 0x01);
    EXPECT_EQ(chip.irqPending, 1);
    pokey_RaiseIrq(chip, 0x01);
    EXPECT_EQ(chip.irqst, 0x01);
    EXPECT_EQ(chip.irqPending, 1);

    // Enabling another bit keeps only the bits it names.
    chip.irqst = 0xC1;
    pokey_Write(chip, 0xD20E, 0x40);
    EXPECT_EQ(chip.irqst, 0x40);
    EXPECT_EQ(chip.irqPending, 1);
    pokey_RaiseIrq(chip, 0x01);
    EXPECT_EQ(chip.irqst, 0x41);
}

// pokey_CyclesBeforeTimer is a bound the frame driver relies on to put off
// scanlines while the timer can interrupt: the flag must stay clear for that
// many cycles less one, in both engines, whatever the clock of channel 1, and
// the first reload must come within one base clock period after it (so the
// bound is not simply large).
TEST(PokeyIrq, TimerFlagWaitsForTheBound) {
    for (bool reference : {false, true}) {
        for (int audctl : {0x00, 0x01, 0x40, 0x41, 0x10, 0x50, 0x80}) {
            for (int audf1 : {0, 3, 40, 255}) {
                // Channel 1 of a fresh chip has its counter at 1, so with no cycles run first the
                // next reload comes before an AUDF1 period has been counted. After 1000 cycles it
                // has reloaded at least once.
                for (uint32_t before : {0u, 1u, 57u, 1000u}) {
                    SCOPED_TRACE(testing::Message() << (reference ? "per-cycle" : "events") << ", AUDCTL " << audctl
                                                    << ", AUDF1 " << audf1 << ", after " << before << " cycles");
                    ChipBench bench;
                    bench.reference = reference;
                    PokeyChip& chip = bench.chip;
                    writeRegs(chip, {{8, audctl}, {0, audf1}, {2, 7}});
                    if (before) bench.run(before);
                    // The cycles run above may already have set the flag; clearing it makes the
                    // checks below see just the next reload.
                    chip.timerFlag = 0;
                    const uint64_t bound = pokey_CyclesBeforeTimer(chip);
                    ASSERT_LT(bound, 100000u);
                    if (bound > 1) bench.run(static_cast<uint32_t>(bound - 1));
                    EXPECT_EQ(chip.timerFlag, 0);
                    // On the machine clock the bound is exact, as bound - 1 cycles leave the flag
                    // clear and one more sets it. On the base clock the reload may come later, but
                    // by no more than one divider period: 28 cycles, or 112 with AUDCTL bit 0.
                    const uint32_t edge = (audctl & 0x40) ? 1 : chip.baseDivider;
                    bench.run(edge);
                    EXPECT_EQ(chip.timerFlag, 1);
                }
            }
        }
    }
}

namespace {

// A machine as after power-on, whose tune has a STEREO line: $D210-$D21F is the
// second chip's window.
std::unique_ptr<Machine> stereoMachine() {
    // The flag is set directly, with no tune parsed. The chips are not reset here, so a test that
    // depends on their registers resets them itself.
    auto m = std::make_unique<Machine>();
    machine_PowerOn(*m);
    m->tune.header.stereo = true;
    return m;
}

}  // namespace

// Only the first chip's interrupt lines reach the processor: the memory map
// drops IRQEN stores to the second chip's window.
TEST(PokeyIrq, SecondChipIgnoresIrqen) {
    auto m = stereoMachine();
    PokeyChip& first = m->chips[0];
    PokeyChip& second = m->chips[1];
    pokey_Reset(first);
    pokey_Reset(second);
    Machine::store(*m, 0xD210, 0x42);
    ASSERT_EQ(second.audf[0], 0x42u) << "the window is the second chip's";
    Machine::store(*m, 0xD21E, 0xFF);
    EXPECT_EQ(second.irqen, 0);
    EXPECT_EQ(second.irqst, 0);
    EXPECT_EQ(second.irqPending, 0);
    // A store dropped for the second chip must not end up in the first one either.
    EXPECT_EQ(first.irqen, 0);

    Machine::store(*m, 0xD20E, 0x01);
    EXPECT_EQ(first.irqen, 0x01);
    pokey_RaiseIrq(first, 0x01);
    EXPECT_EQ(first.irqst, 0x01);
    EXPECT_TRUE(Machine::irqAsserted(*m));
    EXPECT_EQ(second.irqst, 0);
}

TEST(PokeyRead, OnlyRandomIsNotFF) {
    // The generator state is held by the caller and passed to each read. A register that drew a
    // number from it would shift the RANDOM values read afterwards.
    uint32_t randomState = kRandomSeed;
    for (uint16_t a : {0xD200, 0xD201, 0xD208, 0xD209, 0xD20B, 0xD20E, 0xD20F, 0xD21F, 0xD2FE})
        EXPECT_EQ(pokey_Read(randomState, a), 0xFF) << std::hex << a;
    EXPECT_EQ(randomState, kRandomSeed) << "only RANDOM draws from the generator";
}

TEST(PokeyRead, RandomFollowsTheRuntimeSequence) {
    // The first values of the 32-bit Windows C runtime's rand() after start-up.
    const uint32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464,
                                 5705, 28145, 23281, 16827, 9961, 491, 2995, 11942, 4827, 5436};
    uint32_t randomState = kRandomSeed;
    for (uint32_t r : expected) EXPECT_EQ(pokey_NextRandom(randomState), r);

    // Both chips' windows read the machine's one generator, which a freshly
    // powered-on machine starts at the seed.
    auto m = stereoMachine();
    // The reads alternate between the two windows, and each takes the next number of one common
    // sequence. Integer division scales the 15-bit number to a byte and drops the remainder: 18467
    // * 255 / 32767 gives 143.
    for (size_t i = 0; i < std::size(expected); ++i) {
        const uint16_t address = (i & 1) ? 0xD21A : 0xD20A;
        EXPECT_EQ(Machine::read(*m, address), expected[i] * 255 / 32767) << i;
    }
    randomState = kRandomSeed;
    EXPECT_EQ(pokey_Read(randomState, 0xD20A), 0);
    EXPECT_EQ(pokey_Read(randomState, 0xD20A), 143);
    EXPECT_EQ(pokey_Read(randomState, 0xD2FA), 49);

    // The whole range stays within 0..255 and reaches both ends.
    int lo = 255, hi = 0;
    // A result of 255 needs the number 32767 itself, one value in 32768, hence the many draws; 0
    // comes from the numbers up to 128. The sequence is fixed, so the outcome does not vary
    // between runs.
    for (int i = 0; i < 200000; ++i) {
        const int v = pokey_Read(randomState, 0xD20A);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);
}
