/* SPDX-License-Identifier: MIT */
// The time line of the song being played: where the reader stands within it,
// and snapshots of the machine along it, so that a seek backward need not
// play the song again from its start.
//
// A snapshot is taken at the end of a render part whose position has passed
// into a slot of `interval` frames that holds none yet, so at most one per
// slot: one per second of the song at first. When there are more than
// kTimelineMaxSnapshots, or they hold more than kTimelineBudget bytes, the
// interval doubles and each new slot keeps its earliest snapshot. Memory is
// kept as the pages that differ from the song's start, which is always the
// first snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/machine.h"
#include "machine/snapshot.h"

constexpr size_t kTimelineMaxSnapshots = 256;
constexpr size_t kTimelineBudget = 8u << 20;
constexpr int64_t kTimelineFirstInterval = 44100;
// The parts a render is cut into, as the plug-in cuts a host's block.
constexpr int64_t kRenderPartFrames = 735;

struct TimelineSnapshot {
    int64_t frame;
    int64_t holdUntil;  // the time line's holdUntil when it was taken
    MachineSnapshot state;
};

struct SongTimeline {
    bool playing = false;  // a song is started: position counts
    bool usable = false;   // and its start is kept: seeking works
    int64_t position = 0;  // frames delivered since the song's start
    int64_t interval = kTimelineFirstInterval;
    int64_t nextDue = 0;   // the position from which a render part takes a snapshot
    // The output holds its last level up to this position: the engine gave
    // up on the render part that ends here (player_Render), and a render
    // that is cut within that part holds the rest of it too, as a render of
    // the whole part does.
    int64_t holdUntil = 0;
    size_t bytes = 0;
    std::vector<TimelineSnapshot> snapshots;  // by frame; the first is the start
};

// A song has just started on the machine. False when memory runs out: the
// position still counts, but seeking is refused.
bool timeline_Start(SongTimeline& t, const Machine& m);
// Puts the machine back to the song's start, keeping the snapshots along
// the song. False when the time line is not usable.
bool timeline_Rewind(SongTimeline& t, Machine& m);
// No song: nothing counts.
void timeline_Stop(SongTimeline& t);

// Takes the snapshot that is due; out of line, so the check stays small.
void timeline_TakeDue(SongTimeline& t, const Machine& m);

// A render part of `frames` frames has been delivered.
inline void timeline_Rendered(SongTimeline& t, const Machine& m, int64_t frames) {
    if (!t.playing) return;
    t.position += frames;
    if (t.usable && t.position >= t.nextDue) timeline_TakeDue(t, m);
}

// Renders `frames` frames of the song from its position and counts them,
// cut into the render parts a render from the song's start cuts (parts of
// kRenderPartFrames from the start): the output depends on where the song
// stands, not on how the requests were cut.
void timeline_Render(SongTimeline& t, Machine& m, int16_t* buffer, int64_t frames);

// The machine as a render of the song that had delivered `frame` frames would
// hold it (from a detection running ahead): kept when its slot is empty.
void timeline_Offer(SongTimeline& t, const Machine& m, int64_t frame);

// Moves to `frame` of the song: from the latest snapshot at or before it, or
// from where the machine is when that is nearer, playing on without output
// in render parts that end where a render from the song's start ends them.
// False when the time line is not usable.
bool timeline_Seek(SongTimeline& t, Machine& m, int64_t frame);

// The song's start, for running it elsewhere; null when not usable.
inline const TimelineSnapshot* timeline_StartSnapshot(const SongTimeline& t) {
    return t.usable ? &t.snapshots.front() : nullptr;
}
inline const uint8_t* timeline_BaseMemory(const SongTimeline& t) {
    return machine_SnapshotMemory(t.snapshots.front().state);
}
