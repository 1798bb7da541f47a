// SPDX-License-Identifier: MIT
// The sample ring's storage growing during a song: a type D main program
// that waits on WSYNC runs the chips one line at a time, so that a FASTPLAY
// 20000 stereo period (about 113,400 entries) piles up unread entries line
// by line and the storage grows under them again and again. Whatever the
// storage held and however often it grew, a machine delivers what one whose
// ring was large from the start delivers.
#include "machine/snapshot.h"
#include "machine_support.h"

namespace {

constexpr int32_t kFrames = 150000;  // a little under three periods

std::unique_ptr<Machine> longTypeD() {
    return machineForBytes(withLines(timeFixture("loops_d"), "STEREO\r\nFASTPLAY 20000\r\n"), 3);
}

// A short-period tune played first leaves a small ring with entries in it.
void playShortFirst(Machine& m) {
    const std::unique_ptr<Machine> shortOne = machineFor(timeFixture("loops_b"), 1);
    copyMachine(m, *shortOne);
    renderMachine(m, 5000);
    ASSERT_EQ(m.ring.capacity, kSampleRingFirstCapacity);
}

TEST(RingGrowth, LongPeriodsGiveWhatALargeRingGives) {
    const std::unique_ptr<Machine> start = longTypeD();
    const std::unique_ptr<Machine> large = copyOf(*start);
    ASSERT_TRUE(machine_ReserveRing(*large, kSampleRingMask));
    ASSERT_EQ(large->ring.capacity, kSampleRingSize);
    const Pcm want = renderMachine(*large, kFrames);
    ASSERT_TRUE(anyMoves(want));

    auto grown = std::make_unique<Machine>();
    playShortFirst(*grown);
    copyMachine(*grown, *start);
    // Every index past the end of the range and back: the unread entries
    // cross the end of the storage too.
    grown->ring.readIndex = grown->ring.writeIndex = kSampleRingSize - 6;
    const Pcm got = renderMachine(*grown, kFrames);
    EXPECT_EQ(grown->ring.capacity, 1u << 17);
    EXPECT_TRUE(got == want) << "first difference at frame " << firstDifference(got, want);
}

// Snapshots before the first period and with most of a period unread, put
// back into machines whose rings have no storage, a small one that holds
// entries of another tune, and the full size: each goes on as the original.
TEST(RingGrowth, SnapshotsCarryAcrossCapacities) {
    const std::unique_ptr<Machine> m = longTypeD();
    struct Taken {
        const char* name;
        MachineSnapshot state;
        Pcm after;
    };
    Taken taken[2] = {{"at the song start", {}, {}}, {"most of a period unread", {}, {}}};
    machine_TakeSnapshot(*m, nullptr, taken[0].state);
    taken[0].after = renderMachine(*m, kFrames / 2);
    machine_TakeSnapshot(*m, nullptr, taken[1].state);
    ASSERT_GT(taken[1].state.unread.size(), 50000u);
    taken[1].after = renderMachine(*m, kFrames / 2);

    enum class Into { kNoStorage, kSmall, kFull };
    const std::pair<const char*, Into> targets[] = {
        {"no storage", Into::kNoStorage}, {"a small ring", Into::kSmall}, {"a full ring", Into::kFull}};
    for (const Taken& t : taken) {
        for (const auto& [name, kind] : targets) {
            SCOPED_TRACE(std::string(t.name) + ", into a machine with " + name);
            auto into = std::make_unique<Machine>();
            if (kind == Into::kSmall) playShortFirst(*into);
            if (kind == Into::kFull) {
                ASSERT_TRUE(machine_ReserveRing(*into, kSampleRingMask));
            }
            machine_RestoreSnapshot(*into, nullptr, t.state);
            machine_HearEveryVoice(*into);
            const Pcm got = renderMachine(*into, kFrames / 2);
            EXPECT_TRUE(got == t.after) << "first difference at frame " << firstDifference(got, t.after);
        }
    }
}

}  // namespace
