// SPDX-License-Identifier: MIT
// Positions within the song being played: the time line's life with the
// player's loads and song starts, velmo_seek and velmo_tell.
#include <new>

#include "api/player_output.h"
#include "api/player_time.h"
#include "player/player.h"

void time_Loaded(PlayerTime& t, const Machine& m) {
    t.loaded = false;
    t.memos.clear();
    try {
        machine_TakeSnapshot(m, nullptr, t.load);
        t.loaded = true;
    } catch (...) {
        // Out of memory (nothing else throws here): only songs other than
        // the one playing cannot be detected.
    }
    timeline_Start(t.song, m);
    t.songFromLoad = true;
}

bool time_StartSong(const PlayerTime& t, Machine& m, int song) {
    if (!t.loaded) return false;
    machine_RestoreSnapshot(m, nullptr, t.load);
    if (!m.tune.ready) return false;
    if (song != 0) player_StartSong(m, song);
    return true;
}

void time_SongStarted(PlayerTime& t, const Machine& m, bool fromLoad) {
    timeline_Start(t.song, m);
    t.songFromLoad = fromLoad;
}

bool time_RestartSong(PlayerTime& t, Machine& m) {
    if (!t.songFromLoad || !t.song.playing) return false;
    return timeline_Rewind(t.song, m);
}

void time_Dropped(PlayerTime& t) {
    t.loaded = false;
    t.songFromLoad = false;
    t.memos.clear();
    t.load = MachineSnapshot{};
    timeline_Stop(t.song);
}

extern "C" {

velmo_status velmo_seek(velmo_player* player, int64_t ms) {
    const PlayerView view = api_ViewPlayer(player);
    if (!view.machine || ms < 0 || ms > VELMO_MAX_TIME_MS) return VELMO_ERROR_ARGUMENT;
    if (!view.info || !view.machine->tune.ready || !view.time->song.playing) return VELMO_ERROR_NO_TUNE;
    PlayerOutput& o = *api_OutputView(player).output;
    const int64_t end = output_EndFrame(o);
    const int64_t delivered = output_FramesAt(ms, o.rate);
    if (end >= 0 && delivered >= end) {
        // Nothing is left to render; the machine stays where it is.
        output_Restarted(o);
        o.delivered = end;
        return VELMO_OK;
    }
    try {
        if (!output_Seek(player, time_MsToFrames(ms), delivered)) return VELMO_ERROR_MEMORY;
    } catch (...) {
        return VELMO_ERROR_MEMORY;
    }
    return VELMO_OK;
}

int64_t velmo_tell(const velmo_player* player) {
    const PlayerView view = api_ViewPlayer(const_cast<velmo_player*>(player));
    if (!view.machine || !view.info || !view.time->song.playing) return -1;
    const PlayerOutput& o = *api_OutputView(const_cast<velmo_player*>(player)).output;
    return output_MsAt(o.delivered, o.rate);
}

}  // extern "C"
