// Positions within the song being played: the time line's life with the
// player's loads and song starts, velmo_seek and velmo_tell.
#include <new>

#include "api/player_time.h"

void time_Loaded(PlayerTime& t, const Machine& m) {
    t.loaded = false;
    try {
        machine_TakeSnapshot(m, nullptr, t.load);
        t.loaded = true;
    } catch (...) {
        // Out of memory (nothing else throws here): only songs other than
        // the one playing cannot be detected.
    }
    timeline_Start(t.song, m);
}

void time_SongStarted(PlayerTime& t, const Machine& m) { timeline_Start(t.song, m); }

void time_Dropped(PlayerTime& t) {
    t.loaded = false;
    t.load = MachineSnapshot{};
    timeline_Stop(t.song);
}

extern "C" {

velmo_status velmo_seek(velmo_player* player, int64_t ms) {
    const PlayerView view = api_ViewPlayer(player);
    if (!view.machine || ms < 0 || ms > VELMO_MAX_TIME_MS) return VELMO_ERROR_ARGUMENT;
    if (!view.info || !view.machine->tune.ready || !view.time->song.playing) return VELMO_ERROR_NO_TUNE;
    if (!timeline_Seek(view.time->song, *view.machine, time_MsToFrames(ms))) return VELMO_ERROR_MEMORY;
    return VELMO_OK;
}

int64_t velmo_tell(const velmo_player* player) {
    const PlayerView view = api_ViewPlayer(const_cast<velmo_player*>(player));
    if (!view.machine || !view.info || !view.time->song.playing) return -1;
    return time_FramesToMs(view.time->song.position);
}

}  // extern "C"
