// SPDX-License-Identifier: MIT
// Song positions, snapshots along the song and seeking.
#include "player/timeline.h"

#include <algorithm>
#include <new>

#include "player/player.h"

namespace {

int64_t slotOf(const SongTimeline& t, int64_t frame) { return frame / t.interval; }

// The first snapshot at or after the frame.
std::vector<TimelineSnapshot>::iterator firstFrom(SongTimeline& t, int64_t frame) {
    return std::lower_bound(t.snapshots.begin(), t.snapshots.end(), frame,
                            [](const TimelineSnapshot& s, int64_t f) { return s.frame < f; });
}

bool slotTaken(SongTimeline& t, int64_t frame) {
    auto at = firstFrom(t, slotOf(t, frame) * t.interval);
    return at != t.snapshots.end() && slotOf(t, at->frame) == slotOf(t, frame);
}

// From the position on: the first position in a slot that holds no snapshot.
void findNextDue(SongTimeline& t) {
    int64_t due = t.position;
    while (slotTaken(t, due)) due = (slotOf(t, due) + 1) * t.interval;
    t.nextDue = due;
}

void recount(SongTimeline& t) {
    t.bytes = 0;
    for (const TimelineSnapshot& s : t.snapshots) t.bytes += machine_SnapshotBytes(s.state);
}

// Doubles the interval until the snapshots fit; each slot keeps its first.
void thin(SongTimeline& t) {
    while (t.snapshots.size() > kTimelineMaxSnapshots || t.bytes > kTimelineBudget) {
        t.interval *= 2;
        std::vector<TimelineSnapshot> kept;
        int64_t lastSlot = -1;
        for (TimelineSnapshot& s : t.snapshots) {
            if (slotOf(t, s.frame) == lastSlot) continue;
            lastSlot = slotOf(t, s.frame);
            kept.push_back(std::move(s));
        }
        t.snapshots = std::move(kept);
        recount(t);
    }
}

// Keeps the machine's state as the snapshot of `frame`; false when memory
// runs out (the snapshots stay as they were). Only allocations throw here.
bool keep(SongTimeline& t, const Machine& m, int64_t frame, int64_t holdUntil) {
    try {
        auto at = firstFrom(t, frame);
        at = t.snapshots.emplace(at);
        at->frame = frame;
        at->holdUntil = holdUntil;
        try {
            machine_TakeSnapshot(m, timeline_BaseMemory(t), at->state);
        } catch (...) {
            t.snapshots.erase(at);
            throw;
        }
        t.bytes += machine_SnapshotBytes(at->state);
        thin(t);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool timeline_Start(SongTimeline& t, const Machine& m) {
    t.playing = true;
    t.usable = false;
    t.position = 0;
    t.holdUntil = 0;
    t.interval = kTimelineFirstInterval;
    t.snapshots.clear();
    t.bytes = 0;
    try {  // only an allocation can throw
        t.snapshots.emplace_back();
        t.snapshots.front().frame = 0;
        t.snapshots.front().holdUntil = 0;
        machine_TakeSnapshot(m, nullptr, t.snapshots.front().state);
    } catch (...) {
        t.snapshots.clear();
        return false;
    }
    recount(t);
    t.usable = true;
    findNextDue(t);
    return true;
}

bool timeline_Rewind(SongTimeline& t, Machine& m) {
    if (!t.usable) return false;
    machine_RestoreSnapshot(m, nullptr, t.snapshots.front().state);
    if (!m.tune.ready) return false;
    t.position = 0;
    t.holdUntil = 0;
    findNextDue(t);
    return true;
}

void timeline_Stop(SongTimeline& t) {
    t.playing = false;
    t.usable = false;
    t.position = 0;
    t.snapshots.clear();
    t.bytes = 0;
}

void timeline_TakeDue(SongTimeline& t, const Machine& m) {
    if (!slotTaken(t, t.position) && !keep(t, m, t.position, t.holdUntil)) {
        // No memory for it: try again one slot later.
        t.nextDue = (slotOf(t, t.position) + 1) * t.interval;
        return;
    }
    findNextDue(t);
}

void timeline_Render(SongTimeline& t, Machine& m, int16_t* buffer, int64_t frames) {
    while (frames > 0) {
        const int64_t partEnd = (t.position / kRenderPartFrames + 1) * kRenderPartFrames;
        const int64_t n = std::min(partEnd - t.position, frames);
        if (t.position < t.holdUntil) {
            player_HoldLevel(m, buffer, n);
        } else if (player_Render(m, buffer, int32_t(n))) {
            t.holdUntil = partEnd;
        }
        buffer += 2 * n;
        frames -= n;
        timeline_Rendered(t, m, n);
    }
}

// A detection offers states from before the engine could have given up on
// a part: it stops at the first kEmptyPeriodLimit empty periods in a row,
// where a render gives up.
void timeline_Offer(SongTimeline& t, const Machine& m, int64_t frame) {
    if (!t.usable || slotTaken(t, frame)) return;
    if (keep(t, m, frame, 0)) findNextDue(t);
}

bool timeline_Seek(SongTimeline& t, Machine& m, int64_t frame) {
    if (!t.usable) return false;
    auto after = firstFrom(t, frame + 1);  // the first snapshot beyond the frame
    const TimelineSnapshot& from = *(after - 1);  // the start is at frame 0
    if (t.position > frame || t.position < from.frame) {
        machine_RestoreSnapshot(m, from.frame == 0 ? nullptr : timeline_BaseMemory(t), from.state);
        t.position = from.frame;
        t.holdUntil = from.holdUntil;
    }
    int16_t scratch[2 * kRenderPartFrames];
    while (t.position < frame) timeline_Render(t, m, scratch, std::min<int64_t>(frame - t.position, kRenderPartFrames));
    findNextDue(t);
    return true;
}
