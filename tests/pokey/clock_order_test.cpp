// SPDX-License-Identifier: MIT
// Which channels count the machine clock, and the order of the ticks within
// one machine cycle, for every AUDCTL arrangement (bits 6..3).
//
// Within a machine cycle only two orderings can be observed from outside: a
// reload of channel 3 copies channel 1's output into its high-pass latch, and a
// reload of channel 4 copies channel 2's. The probe makes all four channels
// reload in the same machine cycle, so a latch holds the new output only when
// the lower channel ticked first.
#include "pokey_fixture.h"

namespace {

// Machine-clock channels by AUDCTL bits 6..3, bit n-1 for channel n.
constexpr uint8_t kFastChannels[16] = {
    0b0000, 0b0000, 0b0000, 0b0000, 0b0100, 0b1100, 0b0100, 0b1100,
    0b0001, 0b0001, 0b0011, 0b0011, 0b0101, 0b1101, 0b0111, 0b1111,
};

bool isFast(int arrangement, int c) { return (kFastChannels[arrangement] >> c) & 1; }

}  // namespace

TEST(PokeyClockOrder, ChannelClocksPerArrangement) {
    for (int a = 0; a < 16; ++a) {
        SCOPED_TRACE(a);
        ChipBench bench;
        PokeyChip& chip = bench.chip;
        pokey_Write(chip, 0xD208, static_cast<uint32_t>(a << 3));
        for (auto& c : chip.counter) c = 1000;
        bench.run(1);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(chip.counter[c], isFast(a, c) ? 999u : 1000u) << "channel " << c + 1;
        bench.run(27);  // the base clock's first tick is in cycle 28
        for (int c = 0; c < 4; ++c) EXPECT_EQ(chip.counter[c], isFast(a, c) ? 972u : 999u) << "channel " << c + 1;
        bench.run(28);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(chip.counter[c], isFast(a, c) ? 944u : 998u) << "channel " << c + 1;
    }
}

TEST(PokeyClockOrder, LowerChannelTicksBeforeItsLatchClock) {
    for (int a = 0; a < 16; ++a) {
        for (bool highPass : {true, false}) {
            SCOPED_TRACE(testing::Message() << "arrangement " << a << (highPass ? " high-pass" : " plain"));
            ChipBench bench;
            PokeyChip& chip = bench.chip;
            const uint8_t audctl = static_cast<uint8_t>(a << 3 | (highPass ? 0x06 : 0));
            // Periods of 9 base ticks or 252 machine cycles for every channel.
            const bool fast1 = audctl & 0x40, join12 = audctl & 0x10, fast3 = audctl & 0x20, join34 = audctl & 0x08;
            const int f1 = !fast1 ? 8 : join12 ? 245 : 248;
            const int f3 = !fast3 ? 8 : join34 ? 245 : 248;
            const int f2 = join12 ? 0 : 8;
            const int f4 = join34 ? 0 : 8;
            writeRegs(chip, {{8, audctl}, {0, f1}, {2, f2}, {4, f3}, {6, f4},
                             {1, 0xAF}, {3, 0xAF}, {5, 0xA0}, {7, 0xA0}});
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(chip.reload[c], isFast(a, c) ? 252 : 9) << "channel " << c + 1;
                chip.counter[c] = isFast(a, c) ? 56 : 2;  // all reload in cycle 56
            }
            bench.run(55);
            ASSERT_EQ(chip.output.word, 0u);
            bench.run(1);
            ASSERT_EQ(chip.output.word, 0x0F0F0F0Fu) << "every channel reloads in cycle 56";
            EXPECT_EQ(chip.highPassLatch.ch[0], 15) << "channel 3 ticked before channel 1";
            EXPECT_EQ(chip.highPassLatch.ch[1], 15) << "channel 4 ticked before channel 2";

            // From here on all reloads coincide: with the high-pass on, channels 1
            // and 2 cancel in every sample; without it, channel 2 at least sounds.
            bool sounded = false;
            for (int16_t s : bench.collect(35568)) sounded |= s != kSilence;
            EXPECT_EQ(sounded, !highPass);
            EXPECT_EQ(chip.highPassLatch.word & 0xFFFF, chip.output.word & 0xFFFF);
        }
    }
}
