// SPDX-License-Identifier: MIT
// The loop state: every part of it changes the fingerprint and the full
// comparison, no part outside it does, and the page-by-page hashing gives
// the hash of the whole.
#include <algorithm>
#include <functional>

#include "machine/fingerprint.h"
#include "machine_support.h"

namespace {

// Pairs a label, shown in the trace when a check fails, with one edit of a machine. The test
// applies each edit to its own copy of the base, so edits never add up.
struct Mutation {
    const char* what;
    std::function<void(Machine&)> change;
};

// Register and memory edits flip bits or add one, so they change the value whatever the base
// holds. N is flipped through bit 7 of its source, and Z by moving its source between zero and
// nonzero.
const Mutation kInLoopState[] = {
    {"a byte of zero page", [](Machine& m) { m.memory[0x0081] ^= 1; }},
    {"a byte of the stack", [](Machine& m) { m.memory[0x01F0] ^= 0x80; }},
    {"the last byte of memory", [](Machine& m) { m.memory[0xFFFF] ^= 1; }},
    {"two pages swap contents", [](Machine& m) {
         // The same bit flips at the same offset of pages 0x30 and 0x31. Were the two pages equal,
         // page hashes joined by a plain XOR without the page's position would cancel out and miss
         // this change.
         m.memory[0x3000] ^= 1;
         m.memory[0x3100] ^= 1;
     }},
    {"A", [](Machine& m) { m.cpu.A ^= 1; }},
    {"X", [](Machine& m) { m.cpu.X ^= 1; }},
    {"Y", [](Machine& m) { m.cpu.Y ^= 1; }},
    {"S", [](Machine& m) { m.cpu.S ^= 1; }},
    {"PC", [](Machine& m) { m.cpu.PC ^= 0x100; }},
    {"N", [](Machine& m) { m.cpu.nSource ^= 0x80; }},
    {"Z", [](Machine& m) { m.cpu.zSource = m.cpu.zSource ? 0 : 1; }},
    {"C", [](Machine& m) { m.cpu.flagC ^= 1; }},
    {"D", [](Machine& m) { m.cpu.flagD ^= 1; }},
    {"VCOUNT", [](Machine& m) { m.vcount ^= 1; }},
    {"RANDOM", [](Machine& m) { m.randomState += 1; }},
    {"AUDF3 of chip 1", [](Machine& m) { m.chips[0].audf[2] ^= 1; }},
    {"AUDC1 of chip 2", [](Machine& m) { m.chips[1].audc[0] ^= 1; }},
    {"AUDCTL", [](Machine& m) { m.chips[0].audctl ^= 0x40; }},
    {"IRQEN", [](Machine& m) { m.chips[0].irqen ^= 4; }},
    {"IRQST", [](Machine& m) { m.chips[0].irqst ^= 2; }},
};

// Free-running or derived state, and what no later period reads.
const Mutation kOutsideLoopState[] = {
    {"the low bits of the N source", [](Machine& m) { m.cpu.nSource ^= 0x01; }},
    {"another nonzero Z source", [](Machine& m) {
         // Only zero against nonzero matters to Z: 1 becomes 2 and any other nonzero value becomes
         // 1. A zero source is left alone, because changing it would change the flag.
         if (m.cpu.zSource) m.cpu.zSource = m.cpu.zSource == 1 ? 2 : 1;
     }},
    {"polynomial positions", [](Machine& m) {
         m.chips[0].poly4Offset += 3;
         m.chips[0].poly5Offset += 7;
     }},
    {"the chips' cycle", [](Machine& m) { m.chips[0].cycle += 100; }},
    {"counters", [](Machine& m) { m.chips[0].counter[1] += 5; }},
    {"the output filter", [](Machine& m) { m.chips[0].filterLevel += 123.5; }},
    {"the resampling phase", [](Machine& m) { m.chips[1].sampleAccumulator += 9; }},
    {"output flip-flops", [](Machine& m) { m.chips[0].output.word ^= 0x0F; }},
    {"the scanline count", [](Machine& m) { m.tune.scanlineCount += 312; }},
    {"the ring", [](Machine& m) {
         // The mask wraps the moved index, keeping it in the ring's range.
         m.ring.readIndex = (m.ring.readIndex + 10) & kSampleRingMask;
         machine_RingEntry(m.ring, 5) ^= 1;
     }},
    {"the held levels", [](Machine& m) { m.held[0] ^= 1; }},
    {"the type D copy of the main program", [](Machine& m) { m.frame.mainProgram.A ^= 1; }},
    {"a pending store", [](Machine& m) { m.pendingStore.address ^= 1; }},
};

// Starts unprimed on each call, so nothing from an earlier hash can enter the result. This makes
// it the reference for a fingerprinter that is kept between calls.
uint64_t freshHash(const Machine& m) {
    auto f = std::make_unique<LoopFingerprinter>();
    f->primed = false;
    return machine_LoopHash(m, *f);
}

TEST(LoopState, EveryPartCountsAndNothingElse) {
    auto base = machineFor(timeFixture("loops_b"), 3);
    // Sixty parts of 735 frames and a last one of 100, so the base is a machine well into its
    // song.
    renderMachine(*base, 44100 + 100);
    const uint64_t baseHash = freshHash(*base);
    for (const Mutation& c : kInLoopState) {
        SCOPED_TRACE(c.what);
        auto m = copyOf(*base);
        c.change(*m);
        EXPECT_NE(freshHash(*m), baseHash);
        // Compared in both orders, since a comparison that treats its two sides differently could
        // pass in one of them.
        EXPECT_FALSE(machine_SameLoopState(*m, *base));
        EXPECT_FALSE(machine_SameLoopState(*base, *m));
    }
    for (const Mutation& c : kOutsideLoopState) {
        SCOPED_TRACE(c.what);
        auto m = copyOf(*base);
        c.change(*m);
        EXPECT_EQ(freshHash(*m), baseHash);
        EXPECT_TRUE(machine_SameLoopState(*m, *base));
    }
}

// A timer event still to be delivered and the IRQST bit it becomes are the
// same state.
TEST(LoopState, UndeliveredTimerEventCountsAsDelivered) {
    auto a = machineFor(timeFixture("loops_b"), 0);
    // Clearing bit 0 leaves the event in timerFlag alone; the copy below holds it in IRQST alone.
    a->chips[0].irqst &= uint8_t(~1);
    a->chips[0].timerFlag = 1;
    auto b = copyOf(*a);
    b->chips[0].timerFlag = 0;
    b->chips[0].irqst |= 1;
    EXPECT_TRUE(machine_SameLoopState(*a, *b));
    EXPECT_EQ(freshHash(*a), freshHash(*b));
    // With neither the flag nor the bit, the event is gone and the states must differ. This shows
    // that the match above does not come from ignoring the bit.
    b->chips[0].irqst &= uint8_t(~1);
    EXPECT_FALSE(machine_SameLoopState(*a, *b));
}

// Period after period, the hash kept up to date page by page is the hash a
// fresh fingerprinter computes from all of memory.
TEST(LoopState, PageByPageHashIsTheWholeHash) {
    auto m = machineFor(timeFixture("pages"), 0);
    // Lives across the whole loop, so each hash builds on what the fingerprinter kept from the
    // period before.
    auto kept = std::make_unique<LoopFingerprinter>();
    kept->primed = false;
    std::vector<uint64_t> seen;
    for (int period = 0; period < 300; ++period) {
        const uint64_t hash = machine_LoopHash(*m, *kept);
        ASSERT_EQ(hash, freshHash(*m)) << "period " << period;
        seen.push_back(hash);
        player_RunFrame(*m);
        // Nothing takes the samples here, so the period's entries are marked as read to stop them
        // piling up. The read index is outside the loop state and leaves the hash alone.
        m->ring.readIndex = m->ring.writeIndex;
    }
    // The player's counter comes round every 256 periods, and so does the hash.
    for (int period = 1; period + 256 < 300; ++period) EXPECT_EQ(seen[size_t(period)], seen[size_t(period + 256)]);
    // Entries 1 to 256 make one full pass; entry 0 was hashed before any period ran.
    std::vector<uint64_t> pass(seen.begin() + 1, seen.begin() + 257);
    // std::unique drops only adjacent duplicates, so equal hashes must first be brought together.
    std::sort(pass.begin(), pass.end());
    EXPECT_EQ(std::unique(pass.begin(), pass.end()), pass.end()) << "the 256 states of a pass differ";
}

TEST(ChipRegisters, HashAndStillness) {
    auto m = machineFor(timeFixture("silence"), 0);
    EXPECT_FALSE(machine_ChipsHoldStill(*m)) << "a tone at volume 10";
    const uint64_t tone = machine_ChipRegisterHash(*m);
    auto quiet = copyOf(*m);
    // The low four bits are the volume, here 0, so the voice no longer moves the output.
    quiet->chips[0].audc[0] = 0xA0;
    EXPECT_TRUE(machine_ChipsHoldStill(*quiet));
    EXPECT_NE(machine_ChipRegisterHash(*quiet), tone);
    quiet->chips[1].audc[3] = 0x1F;  // volume only: a fixed level
    EXPECT_TRUE(machine_ChipsHoldStill(*quiet));
    // Volume 1 with the volume-only bit 0x10 clear: even the quietest tone counts as movement.
    quiet->chips[1].audc[3] = 0x81;
    EXPECT_FALSE(machine_ChipsHoldStill(*quiet));
    // Copied from the original machine, not the quiet one, so the expected hash is still the
    // first. The memory byte changed below would alter the loop hash, but not this one.
    auto moved = copyOf(*m);
    moved->chips[0].filterLevel += 99;
    moved->chips[0].poly4Offset += 1;
    moved->memory[0x80] ^= 1;
    EXPECT_EQ(machine_ChipRegisterHash(*moved), tone) << "registers only";
}

}  // namespace
