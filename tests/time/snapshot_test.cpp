// SPDX-License-Identifier: MIT
// Machine snapshots: a machine put back to a snapshot goes on exactly as the
// machine it was taken from, whatever it held before; pages equal to the
// base are not stored, and neither are the ring's stale entries.
#include <cstring>

#include "machine/snapshot.h"
#include "machine_support.h"

namespace {

struct SnapshotCase {
    const char* name;
    std::string path;
    int song;
    int32_t readFirst;  // frames delivered before the snapshot: mid-period
};

TEST(Snapshot, RestoredMachineGoesOnAsTheOriginal) {
    const SnapshotCase cases[] = {
        {"mono, mid-period", bundledTune("demo.qem"), 1, 1000},
        {"stereo, mid-period", bundledTune("stereo.qem"), 0, 4410 + 3},
        {"type D", timeFixture("loops_d"), 3, 2 * 44100},
        {"type S", timeFixture("loops_s"), 0, 12345},
        {"at the song start", timeFixture("loops_b"), 1, 0},
    };
    for (const SnapshotCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = machineFor(c.path, c.song);
        auto m = copyOf(*start);
        renderMachine(*m, c.readFirst);
        MachineSnapshot full, delta;
        machine_TakeSnapshot(*m, nullptr, full);
        machine_TakeSnapshot(*m, start->memory, delta);
        const uint32_t unread = (m->ring.writeIndex - m->ring.readIndex) & kSampleRingMask;
        EXPECT_EQ(full.unread.size(), unread);
        EXPECT_EQ(full.pages.size(), sizeof m->memory);
        EXPECT_LT(delta.pages.size(), sizeof m->memory / 4) << "a player writes few pages";
        EXPECT_LT(machine_SnapshotBytes(delta), size_t(24 * 1024));

        const Pcm expected = renderMachine(*m, 3 * 44100);
        auto fromFull = scribbledMachine();
        auto fromDelta = scribbledMachine();
        machine_RestoreSnapshot(*fromFull, nullptr, full);
        machine_RestoreSnapshot(*fromDelta, start->memory, delta);
        EXPECT_TRUE(renderMachine(*fromFull, 3 * 44100) == expected);
        EXPECT_TRUE(renderMachine(*fromDelta, 3 * 44100, 1000) == expected);
        EXPECT_EQ(std::memcmp(fromDelta->memory, m->memory, sizeof m->memory), 0);
        EXPECT_EQ(fromDelta->tune.scanlineCount, m->tune.scanlineCount);
        // The original itself, put back after it went on.
        machine_RestoreSnapshot(*m, start->memory, delta);
        EXPECT_TRUE(renderMachine(*m, 3 * 44100) == expected);
    }
}

TEST(Snapshot, PagesEqualToTheBaseComeFromIt) {
    auto m = machineFor(timeFixture("loops_b"), 3);
    renderMachine(*m, 44100);
    const std::vector<uint8_t> base(m->memory, m->memory + sizeof m->memory);
    MachineSnapshot s;
    machine_TakeSnapshot(*m, nullptr, s);
    machine_TakeSnapshot(*m, base.data(), s);  // the same record again
    EXPECT_TRUE(s.pages.empty());
    for (uint64_t word : s.storedPages) EXPECT_EQ(word, 0u);
    const Pcm expected = renderMachine(*m, 44100);
    auto back = scribbledMachine();
    machine_RestoreSnapshot(*back, base.data(), s);
    EXPECT_TRUE(renderMachine(*back, 44100) == expected);
}

}  // namespace
