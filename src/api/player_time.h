/* SPDX-License-Identifier: MIT */
// What a player keeps for the time entries of the C interface (lengths,
// loops, seeking): the machine as its load left it, from which any song can
// be started on a machine of its own, and the time line of the song being
// played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/machine.h"
#include "machine/snapshot.h"
#include "player/detect.h"
#include "player/timeline.h"
#include "tune/tune.h"
#include "velmo/velmo.h"

// A detection's outcome, kept so that asking again for the same song's
// length (a host that lists a song and then plays it) does not play the
// song through a second time. A song started from the load's machine starts
// from the same state every time, so its detection gives the same outcome
// every time too.
struct DetectMemo {
    int song;
    DetectSettings settings;
    DetectOutcome outcome;
};

struct PlayerTime {
    bool loaded = false;  // `load` holds the machine right after the load
    MachineSnapshot load;
    SongTimeline song;
    // The song being played started from the load's machine (not in place):
    // its start is the one time_StartSong gives it.
    bool songFromLoad = false;
    std::vector<DetectMemo> memos;  // of songs started from the load's machine
};

// A load has succeeded and started song 0 on the machine.
void time_Loaded(PlayerTime& t, const Machine& m);
// Puts the machine where song `song` starts, whatever it played before: the
// machine as the load left it, which has song 0 started, and for another
// song that song started on it. False when the load's machine is not kept
// (memory ran out at the load) or cannot be put back.
bool time_StartSong(const PlayerTime& t, Machine& m, int song);
// velmo_select_song has started a song: from the load's machine
// (time_StartSong) or in place.
void time_SongStarted(PlayerTime& t, const Machine& m, bool fromLoad);
// Starts the song being played again from its start, keeping its time line
// and the snapshots along it, when it was started from the load's machine;
// false (nothing changed) otherwise.
bool time_RestartSong(PlayerTime& t, Machine& m);
// The player holds no playable tune.
void time_Dropped(PlayerTime& t);
// velmo_render has delivered a part.
inline void time_Rendered(PlayerTime& t, const Machine& m, size_t frames) {
    timeline_Rendered(t.song, m, int64_t(frames));
}

// The parts of a player that the time entries use; machine null for a NULL
// player, info null while it holds no tune.
struct PlayerView {
    Machine* machine;
    const Tune* tune;
    const velmo_info* info;
    int currentSong;
    PlayerTime* time;
};
// Defined beside the player (velmo.cpp).
PlayerView api_ViewPlayer(velmo_player* player);

// Milliseconds and frames of 44100 Hz output, each rounded to the nearest.
inline int64_t time_FramesToMs(int64_t frames) { return (frames * 1000 + 22050) / 44100; }
inline int64_t time_MsToFrames(int64_t ms) { return (ms * 441 + 5) / 10; }

// Whether velmo_song_length takes these options (length.cpp).
bool api_ValidLengthOptions(const velmo_length_options& o);

// Starts song `song` (checked by the caller) as velmo_select_song does:
// without an end, from the machine as the load left it (velmo.cpp).
velmo_status api_StartSong(velmo_player* player, int song);
