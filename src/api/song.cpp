// SPDX-License-Identifier: MIT
// Songs with an end: velmo_play_song starts a song and gives it a length
// and a fade-out, the given ones or the library's own; the output stage
// (output.cpp) ends and fades every render there.
#include <algorithm>

#include "api/guard.h"
#include "api/player_output.h"
#include "api/player_time.h"

namespace {

// VELMO_ENDLESS is accepted apart from the range, for the length and the fade alike.
bool validTime(int64_t ms) { return ms == VELMO_ENDLESS || (ms >= 0 && ms <= VELMO_MAX_TIME_MS); }

// Starts the song first, which leaves it without an end, and stores the end only once it is fully
// known. If finding the length fails, the song has therefore already been started and has no end.
velmo_status playSong(velmo_player* player, int song, const velmo_play_options& o) {
    const velmo_status started = api_StartSong(player, song);
    if (started != VELMO_OK) return started;
    SongEnd end;
    if (o.length_ms == VELMO_ENDLESS) {
        api_OutputView(player).output->end = end;
        return VELMO_OK;
    }
    end.has = true;
    if (o.length_ms > 0) {
        end.lengthMs = o.length_ms;
        end.source = VELMO_LENGTH_GIVEN;
        // With a given length, a fade of 0 means no fade.
        end.fadeMs = o.fade_ms > 0 ? o.fade_ms : 0;
    } else {
        velmo_length length;
        const velmo_status s = velmo_song_length(player, song, &o.length, &length);
        if (s != VELMO_OK) return s;
        end.lengthMs = length.length_ms;
        end.source = length.source;
        // Here 0 asks for the fade that came with the found length; a positive fade overrides it,
        // and VELMO_ENDLESS gives none.
        end.fadeMs = o.fade_ms > 0 ? o.fade_ms : o.fade_ms == 0 ? length.fade_ms : 0;
    }
    // A fade cannot be longer than its song: 5000 ms on a 3000 ms song becomes 3000.
    end.fadeMs = std::min(end.fadeMs, end.lengthMs);
    api_OutputView(player).output->end = end;
    return VELMO_OK;
}

}  // namespace

extern "C" {

velmo_status velmo_play_song(velmo_player* player, int song, const velmo_play_options* options) {
    const PlayerView view = api_ViewPlayer(player);
    if (!view.machine) return VELMO_ERROR_ARGUMENT;
    if (!view.info || !view.machine->tune.ready) return VELMO_ERROR_NO_TUNE;
    // Null options act as all zeros, so both length and fade come from velmo_song_length.
    const velmo_play_options none{};
    const velmo_play_options& o = options ? *options : none;
    if (!validTime(o.length_ms) || !validTime(o.fade_ms) || !api_ValidLengthOptions(o.length))
        return VELMO_ERROR_ARGUMENT;
    // Replaced before the range check, which would otherwise judge the placeholder itself.
    if (song == VELMO_DEFAULT_SONG) song = view.info->default_song;
    if (song < 0 || song >= view.info->songs) return VELMO_ERROR_NO_SONG;
    return api_Guard(VELMO_ERROR_MEMORY, [&] { return playSong(player, song, o); });
}

// The result is written only on success; on an error the caller's struct stays as it was.
velmo_status velmo_get_song_end(const velmo_player* player, velmo_song_end* result) {
    velmo_player* p = const_cast<velmo_player*>(player);
    const PlayerView view = api_ViewPlayer(p);
    if (!view.machine || !result) return VELMO_ERROR_ARGUMENT;
    if (!view.info || !view.machine->tune.ready || !view.time->song.playing) return VELMO_ERROR_NO_TUNE;
    const PlayerOutput& o = *api_OutputView(p).output;
    velmo_song_end r{};
    if (o.end.has) {
        r.length_ms = o.end.lengthMs;
        r.fade_ms = o.end.fadeMs;
        r.source = o.end.source;
        // Compared in frames of the output rate: 60000 ms at 48000 Hz end at frame 2880000.
        r.ended = o.delivered >= output_EndFrame(o) ? 1 : 0;
    } else {
        r.length_ms = VELMO_ENDLESS;
        r.source = VELMO_LENGTH_GIVEN;
    }
    *result = r;
    return VELMO_OK;
}

// Any error, such as a null player or no song playing, counts as not ended; end is read only after
// VELMO_OK, as it is unset otherwise.
int velmo_song_ended(const velmo_player* player) {
    velmo_song_end end;
    return velmo_get_song_end(player, &end) == VELMO_OK && end.ended;
}

}  // extern "C"
