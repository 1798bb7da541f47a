// SPDX-License-Identifier: MIT
// The public C interface: a player is one machine with the tune placed in it.
#include <cstring>
#include <new>

#include "api/guard.h"
#include "api/player_info.h"
#include "api/player_output.h"
#include "api/player_time.h"
#include "machine/machine.h"
#include "player/player.h"
#include "velmo/velmo.h"

struct velmo_player {
    Machine machine;
    Tune tune;
    InfoRecord info;
    bool hasTune;  // the last load parsed: the info describes it
    int currentSong;
    PlayerTime time;  // lengths, loops and seeking (api/player_time.h)
    PlayerOutput output;  // voices, output rate and format (api/player_output.h)
};

namespace {

// Render requests are cut as the plug-in cuts a host's block: parts of 735
// frames and a last part of the rest.
constexpr size_t kPartFrames = 735;

velmo_status finishLoad(velmo_player& p) {
    Machine& m = p.machine;
    machine_PlaceTune(m, p.tune);
    p.hasTune = false;
    p.currentSong = -1;
    time_Dropped(p.time);
    output_SongStarted(p.output);
    if (p.tune.status != kTuneOk) return api_StatusOf(p.tune.status);
    // The default song starts first, as the plug-in's load does; its effects
    // on memory and the chips stay under song 0's start.
    player_StartSong(m, p.tune.info.defaultSong);
    player_StartSong(m, 0);
    const TuneStatus problem = m.tune.ready ? kTuneOk : m.tune.problem;
    if (!api_BuildInfo(p.info, p.tune, problem)) {
        machine_DropTune(m);
        return VELMO_ERROR_MEMORY;
    }
    p.hasTune = true;
    if (problem != kTuneOk) return api_StatusOf(problem);
    p.currentSong = 0;
    time_Loaded(p.time, m);
    return VELMO_OK;
}

// Starts a song: from the load's machine (fromLoad), or on the machine as it
// stands. Without the load's machine (memory ran out at the load) a song
// starts on the machine as it is, so it plays, though what played before
// shows in it.
velmo_status startSong(velmo_player& p, int song, bool fromLoad) {
    Machine& m = p.machine;
    // The song being played, started again from the load's machine: it
    // starts where it started before, and keeps the snapshots its time line
    // has (a detection's), so that a host asking for its length and then
    // playing it plays it through only once.
    if (fromLoad && song == p.currentSong && time_RestartSong(p.time, m)) {
        output_SongStarted(p.output);
        return VELMO_OK;
    }
    const bool started = fromLoad && time_StartSong(p.time, m, song);
    if (!started) {
        if (!m.tune.ready) {
            p.currentSong = -1;
            time_Dropped(p.time);
            output_SongStarted(p.output);
            return VELMO_ERROR_MEMORY;
        }
        player_StartSong(m, song);
    }
    p.currentSong = song;
    time_SongStarted(p.time, m, started);
    output_SongStarted(p.output);
    return VELMO_OK;
}

void setStatus(velmo_status* status, velmo_status value) {
    if (status) *status = value;
}

velmo_player* openWith(velmo_status (*load)(velmo_player*, const void*, const char*, size_t), const void* data,
                       const char* path, size_t size, velmo_status* status) {
    velmo_player* p = velmo_create();
    if (!p) {
        setStatus(status, VELMO_ERROR_MEMORY);
        return nullptr;
    }
    const velmo_status s = load(p, data, path, size);
    setStatus(status, s);
    if (s != VELMO_OK) {
        velmo_close(p);
        return nullptr;
    }
    return p;
}

velmo_status loadMemory(velmo_player* p, const void* data, const char*, size_t size) {
    return velmo_load_memory(p, data, size);
}
velmo_status loadFile(velmo_player* p, const void*, const char* path, size_t) { return velmo_load_file(p, path); }

velmo_info* readInfo(TuneStatus (*parse)(Tune&, const void*, const char*, size_t), const void* data,
                     const char* path, size_t size, velmo_status* status) {
    Tune* tune = new (std::nothrow) Tune;
    InfoRecord* record = new (std::nothrow) InfoRecord{};
    if (!tune || !record) {
        delete tune;
        delete record;
        setStatus(status, VELMO_ERROR_MEMORY);
        return nullptr;
    }
    const TuneStatus parsed = parse(*tune, data, path, size);
    bool built = false;
    if (parsed == kTuneOk) built = api_BuildInfo(*record, *tune, tune_StartProblem(tune->header));
    delete tune;
    if (!built) {
        setStatus(status, parsed == kTuneOk ? VELMO_ERROR_MEMORY : api_StatusOf(parsed));
        delete record;
        return nullptr;
    }
    setStatus(status, VELMO_OK);
    return &record->info;
}

TuneStatus parseMemory(Tune& t, const void* data, const char*, size_t size) {
    return tune_Parse(t, static_cast<const uint8_t*>(data), size);
}
TuneStatus parseFile(Tune& t, const void*, const char* path, size_t) { return tune_ParseFile(t, path); }

}  // namespace

extern "C" {

int velmo_version(void) { return VELMO_VERSION; }

const char* velmo_status_text(velmo_status status) {
    switch (status) {
        case VELMO_OK: return "ok";
        case VELMO_ERROR_ARGUMENT: return "invalid argument";
        case VELMO_ERROR_MEMORY: return "out of memory";
        case VELMO_ERROR_NO_FILE_NAME: return "no file name";
        case VELMO_ERROR_CANNOT_OPEN: return "cannot open file";
        case VELMO_ERROR_NOT_QEM: return "first line must be QEM";
        case VELMO_ERROR_NO_TYPE: return "no usable TYPE line";
        case VELMO_ERROR_NO_SONG: return "no such song";
        case VELMO_ERROR_NO_TUNE: return "no tune loaded";
        default: break;
    }
    const char* problem = api_TuneStatusText(status);
    return problem ? problem : "unknown status";
}

velmo_player* velmo_create(void) {
    velmo_player* p = new (std::nothrow) velmo_player;
    if (!p) return nullptr;
    machine_PowerOn(p->machine);
    p->info = InfoRecord{};
    p->hasTune = false;
    p->currentSong = -1;
    return p;
}

velmo_status velmo_load_memory(velmo_player* player, const void* data, size_t size) {
    if (!player || (!data && size != 0)) return VELMO_ERROR_ARGUMENT;
    static const uint8_t kNothing = 0;
    tune_Parse(player->tune, data ? static_cast<const uint8_t*>(data) : &kNothing, size);
    return api_Guard(VELMO_ERROR_MEMORY, [&] { return finishLoad(*player); });
}

velmo_status velmo_load_file(velmo_player* player, const char* path) {
    if (!player) return VELMO_ERROR_ARGUMENT;
    if (!path) {
        // No file, no reset: the player just stops playing its tune.
        machine_DropTune(player->machine);
        player->hasTune = false;
        player->currentSong = -1;
        time_Dropped(player->time);
        output_SongStarted(player->output);
        return VELMO_ERROR_NO_FILE_NAME;
    }
    tune_ParseFile(player->tune, path);
    return api_Guard(VELMO_ERROR_MEMORY, [&] { return finishLoad(*player); });
}

velmo_player* velmo_open_memory(const void* data, size_t size, velmo_status* status) {
    return openWith(loadMemory, data, nullptr, size, status);
}

velmo_player* velmo_open_file(const char* path, velmo_status* status) {
    return openWith(loadFile, nullptr, path, 0, status);
}

void velmo_close(velmo_player* player) {
    if (!player) return;
    api_FreeInfo(player->info);
    delete player;
}

const velmo_info* velmo_get_info(const velmo_player* player) {
    if (!player || !player->hasTune) return nullptr;
    return &player->info.info;
}

velmo_info* velmo_read_info_memory(const void* data, size_t size, velmo_status* status) {
    if (!data && size != 0) {
        setStatus(status, VELMO_ERROR_ARGUMENT);
        return nullptr;
    }
    static const uint8_t kNothing = 0;
    return readInfo(parseMemory, data ? data : &kNothing, nullptr, size, status);
}

velmo_info* velmo_read_info_file(const char* path, velmo_status* status) {
    return readInfo(parseFile, nullptr, path, 0, status);
}

void velmo_free_info(velmo_info* info) {
    if (!info) return;
    InfoRecord* record = reinterpret_cast<InfoRecord*>(info);
    api_FreeInfo(*record);
    delete record;
}

velmo_status velmo_select_song(velmo_player* player, int song) {
    if (!player) return VELMO_ERROR_ARGUMENT;
    if (!player->hasTune || !player->machine.tune.ready) return VELMO_ERROR_NO_TUNE;
    if (song < 0 || song >= player->info.info.songs) return VELMO_ERROR_NO_SONG;
    return api_Guard(VELMO_ERROR_MEMORY, [&] { return api_StartSong(player, song); });
}

velmo_status velmo_select_song_in_place(velmo_player* player, int song) {
    if (!player) return VELMO_ERROR_ARGUMENT;
    if (!player->hasTune || !player->machine.tune.ready) return VELMO_ERROR_NO_TUNE;
    if (song < 0 || song >= player->info.info.songs) return VELMO_ERROR_NO_SONG;
    return api_Guard(VELMO_ERROR_MEMORY, [&] { return startSong(*player, song, false); });
}

int velmo_current_song(const velmo_player* player) { return player ? player->currentSong : -1; }

size_t velmo_render(velmo_player* player, int16_t* interleaved_stereo, size_t frames) {
    // Through the output stage: the voice mask, and the output rate.
    return output_Render(player, interleaved_stereo, nullptr, nullptr, frames);
}

}  // extern "C"

velmo_status api_StartSong(velmo_player* player, int song) { return startSong(*player, song, true); }

void api_RenderEngine(velmo_player* player, int16_t* interleaved_stereo, size_t frames) {
    SongTimeline& song = player->time.song;
    if (song.playing) {
        timeline_Render(song, player->machine, interleaved_stereo, int64_t(frames));
        return;
    }
    int16_t* out = interleaved_stereo;
    size_t left = frames;
    if (frames > kPartFrames) {
        for (size_t full = (frames - 1) / kPartFrames; full > 0; --full) {
            player_Render(player->machine, out, kPartFrames);
            time_Rendered(player->time, player->machine, kPartFrames);
            out += 2 * kPartFrames;
            left -= kPartFrames;
        }
    }
    player_Render(player->machine, out, static_cast<int32_t>(left));
    time_Rendered(player->time, player->machine, left);
}

OutputView api_OutputView(velmo_player* player) {
    if (!player) return OutputView{nullptr, nullptr, nullptr, false};
    return OutputView{&player->machine, &player->output, &player->time, player->machine.tune.ready};
}

PlayerView api_ViewPlayer(velmo_player* player) {
    if (!player) return PlayerView{nullptr, nullptr, nullptr, -1, nullptr};
    return PlayerView{&player->machine, &player->tune, player->hasTune ? &player->info.info : nullptr,
                      player->currentSong, &player->time};
}
