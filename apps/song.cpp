// SPDX-License-Identifier: MIT
#include "song.h"

#include "input.h"
#include "timetext.h"

// Picks the songs to play and runs each as a stream of rendered frames. A caller takes 0-based
// numbers from choice_Songs, opens a SongStream with song_Open, then calls song_Next or
// song_NextFloat until one returns 0. Setup has a fixed order: new player, voices, rate and stage,
// play, then the seek. Inner steps hand back problems as text, and the functions that return false
// print them.
bool choice_Songs(const SongChoice& choice, const std::string& path, std::vector<int32_t>& songs) {
    songs.clear();
    // A named song needs no probe: song 3 becomes index 2, and start() checks it against the
    // tune's count.
    if (choice.song > 0 && !choice.allSongs) {
        songs.push_back(choice.song - 1);
        return true;
    }
    // The song count and default song as a playable tune has them: a tune
    // that cannot start is reported here, once.
    Session probe;
    const std::string problem = session_Open(probe, path);
    if (!problem.empty()) {
        report_Error(path, problem);
        return false;
    }
    if (!choice.allSongs) {
        songs.push_back(probe.defaultSong);
        return true;
    }
    for (int32_t s = 0; s < probe.songCount; ++s) songs.push_back(s);
    return true;
}

// The library's options for the choice: its length and fade unless the
// choice gives them; with --length and no --fade, no fade.
static velmo_play_options playOptions(const SongChoice& choice) {
    velmo_play_options o{};
    o.length_ms = choice.lengthMs > 0 ? choice.lengthMs : 0;
    // A fade of 5000 is passed on; 0, or noFade without a positive fade, gives VELMO_NO_FADE; a
    // negative fade alone gives 0, leaving the choice to the library.
    o.fade_ms = choice.fadeMs > 0 ? choice.fadeMs : choice.fadeMs == 0 || choice.noFade ? VELMO_NO_FADE : 0;
    o.length.loops = choice.loops;
    o.length.no_fade = choice.noFade ? 1 : 0;
    return o;
}

// The voices, rate and stage of the player; empty on success, else why not.
static std::string prepare(velmo_player* player, const VoiceChoice& choice) {
    uint32_t mask = VELMO_ALL_VOICES;
    const std::string problem = voices_MaskFor(choice, velmo_voice_count(player), mask);
    if (!problem.empty()) return problem;
    velmo_set_voice_mask(player, mask);
    const velmo_status rate = velmo_set_output_rate(player, choice.rate);
    if (rate != VELMO_OK) return "--rate " + std::to_string(choice.rate) + ": " + velmo_status_text(rate);
    const velmo_status stage =
        velmo_set_output_stage(player, choice.exact ? VELMO_STAGE_EXACT : VELMO_STAGE_CLICK_FREE);
    if (stage != VELMO_OK) return velmo_status_text(stage);
    return {};
}

static std::string start(SongStream& s, int32_t song, const SongChoice& choice, const VoiceChoice& voices) {
    velmo_player* player = s.session.player;
    // Messages count from 1: index 3 in a tune of 3 songs is refused as "no song 4".
    if (song >= s.session.songCount)
        return "no song " + std::to_string(song + 1) + " (the tune has " + std::to_string(s.session.songCount) +
               (s.session.songCount == 1 ? " song)" : " songs)");
    std::string problem = prepare(player, voices);
    if (!problem.empty()) return problem;
    const velmo_play_options options = playOptions(choice);
    velmo_status status = velmo_play_song(player, song, &options);
    // The end must be known before the start check below, which compares against it.
    if (status == VELMO_OK) status = velmo_get_song_end(player, &s.end);
    if (status != VELMO_OK) return velmo_status_text(status);
    s.song = song;
    s.rate = voices.rate;
    s.startMs = choice.startMs;
    s.done = false;
    if (choice.startMs > 0) {
        // A start equal to the end is refused too, since nothing would be left to render.
        if (choice.startMs >= s.end.length_ms)
            return "--start " + time_Format(static_cast<double>(choice.startMs) / 1000) +
                   " is not before the song's end at " + time_Format(song_Seconds(s));
        status = velmo_seek(player, choice.startMs);
        if (status != VELMO_OK) return velmo_status_text(status);
    }
    return {};
}

bool song_Open(SongStream& s, const std::string& path, int32_t song, const SongChoice& choice,
               const VoiceChoice& voices) {
    std::string problem = session_Open(s.session, path);
    if (problem.empty()) problem = start(s, song, choice, voices);
    if (problem.empty()) return true;
    // When start() failed, the player is still open and is released here.
    session_Close(s.session);
    report_Error(path, problem);
    return false;
}

size_t song_Next(SongStream& s, int16_t* mix, int16_t* const* voices, size_t frames) {
    if (s.done) return 0;
    const size_t n = voices ? velmo_render_voices(s.session.player, mix, voices, frames)
                            : velmo_render(s.session.player, mix, frames);
    // A short count marks the end: asked for 1024 and given 300, this call still returns the 300,
    // and the next returns 0 without calling the library.
    s.done = n < frames;
    return n;
}

size_t song_NextFloat(SongStream& s, float* mix, size_t frames) {
    if (s.done) return 0;
    const size_t n = velmo_render_float(s.session.player, mix, frames);
    s.done = n < frames;
    return n;
}

std::string song_CheckVoices(const std::vector<std::string>& files, const VoiceChoice& choice) {
    // With neither option there is nothing to compare, so no file is read.
    if (!choice.mute && !choice.solo) return {};
    for (const std::string& file : files) {
        velmo_status status;
        velmo_info* info = input_ReadInfo(file, &status);
        if (!info) continue;  // reported when the file is rendered
        uint32_t mask = 0;
        // The voice count comes from the tune's info, without opening a player. The mask itself is
        // dropped; only the problem text matters here.
        const std::string problem = voices_MaskFor(choice, info->stereo ? 8 : 4, mask);
        velmo_free_info(info);
        if (!problem.empty()) return file + ": " + problem;
    }
    return {};
}
