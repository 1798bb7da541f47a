// SPDX-License-Identifier: MIT
// Song lengths: detection of loops and silence, and the length a render uses
// when the user gives none.
#include <algorithm>
#include <memory>
#include <new>

#include "api/guard.h"
#include "api/player_info.h"
#include "api/player_time.h"
#include "player/detect.h"
#include "player/player.h"

namespace {

struct Checked {
    velmo_status status;
    PlayerView view;
};

// The player, its tune and the song, as every entry here checks them.
Checked checkSong(velmo_player* player, int song, const void* result) {
    const PlayerView view = api_ViewPlayer(player);
    if (!view.machine || !result) return {VELMO_ERROR_ARGUMENT, view};
    if (!view.info || !view.machine->tune.ready || !view.time->song.playing) return {VELMO_ERROR_NO_TUNE, view};
    if (song < 0 || song >= view.info->songs) return {VELMO_ERROR_NO_SONG, view};
    return {VELMO_OK, view};
}

bool settingsOf(const velmo_detect_options* options, DetectSettings& s) {
    const velmo_detect_options none{};
    const velmo_detect_options& o = options ? *options : none;
    if (o.limit_ms < 0 || o.limit_ms > VELMO_MAX_TIME_MS) return false;
    if (o.silence_ms < 0 || o.silence_ms > VELMO_MAX_TIME_MS) return false;
    if (o.silence_level < 0 || o.silence_level > 65535) return false;
    s.limitFrames = time_MsToFrames(o.limit_ms ? o.limit_ms : VELMO_DETECT_LIMIT_MS);
    s.silenceFrames = time_MsToFrames(o.silence_ms ? o.silence_ms : VELMO_SILENCE_MS);
    s.silenceLevel = o.silence_level ? o.silence_level : VELMO_SILENCE_LEVEL;
    if (s.silenceFrames < 1) s.silenceFrames = 1;
    return true;
}

void offerToTimeline(void* context, const Machine& m, int64_t frame) {
    timeline_Offer(*static_cast<SongTimeline*>(context), m, frame);
}

bool sameSettings(const DetectSettings& a, const DetectSettings& b) {
    return a.limitFrames == b.limitFrames && a.silenceFrames == b.silenceFrames && a.silenceLevel == b.silenceLevel;
}

const DetectMemo* findMemo(const PlayerTime& time, int song, const DetectSettings& settings) {
    for (const DetectMemo& memo : time.memos)
        if (memo.song == song && sameSettings(memo.settings, settings)) return &memo;
    return nullptr;
}

// Runs the detection on a machine of its own, which hears every voice
// whatever the player's voice mask. The song being played starts from its
// own start, and its time line gets the snapshots of the way, as long as the
// player's output is the machine's own (all voices, no per-voice output);
// another song starts as velmo_select_song starts it after the load. A song
// that starts from the load's machine is played through once for each set
// of settings: its outcome is kept and given again.
velmo_status detect(const PlayerView& view, int song, const DetectSettings& settings, DetectOutcome& outcome) {
    PlayerTime& time = *view.time;
    const TimelineSnapshot* start = timeline_StartSnapshot(time.song);
    const bool current = song == view.currentSong && start;
    const bool fromLoad = current ? time.songFromLoad : time.loaded;
    if (fromLoad) {
        if (const DetectMemo* memo = findMemo(time, song, settings)) {
            outcome = memo->outcome;
            return VELMO_OK;
        }
    }
    // Zeroed first: whatever a restore does not write starts from a known value.
    std::unique_ptr<Machine> m(new (std::nothrow) Machine());
    if (!m) return VELMO_ERROR_MEMORY;
    machine_HearEveryVoice(*m);
    PeriodEndListener toTimeline{offerToTimeline, &time.song};
    const PeriodEndListener* listener = nullptr;
    if (current) {
        machine_RestoreSnapshot(*m, nullptr, start->state);
        if (machine_HearsEveryVoice(*view.machine)) listener = &toTimeline;
    } else if (time.loaded) {
        if (!time_StartSong(time, *m, song)) return VELMO_ERROR_MEMORY;
    } else {
        return VELMO_ERROR_MEMORY;
    }
    if (!player_DetectLength(*m, settings, listener, outcome)) return VELMO_ERROR_MEMORY;
    // Keeping it is only a saving: without memory for it the next call plays the song again.
    if (fromLoad) api_Guard(false, [&] {
            time.memos.push_back(DetectMemo{song, settings, outcome});
            return true;
        });
    return VELMO_OK;
}

void publish(const DetectOutcome& o, velmo_detection& d) {
    d = velmo_detection{};
    d.searched_ms = time_FramesToMs(o.searchedFrames);
    switch (o.kind) {
        case DetectKind::kLoop:
            d.kind = VELMO_DETECT_LOOP;
            d.loop_start_ms = time_FramesToMs(o.loopStartFrame);
            d.loop_length_ms = (o.loopLines * 114 * 1000 + 1773447 / 2) / 1773447;
            d.loop_start_periods = o.loopStartPeriod;
            d.loop_periods = o.loopPeriods;
            break;
        case DetectKind::kSilence:
            d.kind = VELMO_DETECT_SILENCE;
            d.silence_ms = time_FramesToMs(o.silenceFrame);
            break;
        case DetectKind::kNone: d.kind = VELMO_DETECT_NONE; break;
    }
}

}  // namespace

bool api_ValidLengthOptions(const velmo_length_options& o) {
    DetectSettings unused;
    return o.loops >= 0 && o.loops <= 1000 && settingsOf(&o.detect, unused);
}

extern "C" {

velmo_status velmo_detect_length_with(velmo_player* player, int song, const velmo_detect_options* options,
                                      velmo_detection* result) {
    const Checked c = checkSong(player, song, result);
    if (c.status != VELMO_OK) return c.status;
    DetectSettings settings;
    if (!settingsOf(options, settings)) return VELMO_ERROR_ARGUMENT;
    DetectOutcome outcome;
    const velmo_status s = api_Guard(VELMO_ERROR_MEMORY, [&] { return detect(c.view, song, settings, outcome); });
    if (s == VELMO_OK) publish(outcome, *result);
    return s;
}

velmo_status velmo_detect_length(velmo_player* player, int song, int64_t limit_ms, velmo_detection* result) {
    velmo_detect_options options{};
    options.limit_ms = limit_ms;
    return velmo_detect_length_with(player, song, &options, result);
}

velmo_status velmo_song_length(velmo_player* player, int song, const velmo_length_options* options,
                               velmo_length* result) {
    const Checked c = checkSong(player, song, result);
    if (c.status != VELMO_OK) return c.status;
    const velmo_length_options none{};
    const velmo_length_options& o = options ? *options : none;
    DetectSettings settings;
    if (!api_ValidLengthOptions(o) || !settingsOf(&o.detect, settings)) return VELMO_ERROR_ARGUMENT;
    const int loops = o.loops ? o.loops : VELMO_DEFAULT_LOOPS;

    velmo_length r{};
    r.stated_ms = api_StatedMs(*c.view.tune, song);
    DetectOutcome outcome{};
    if (r.stated_ms < 0 || o.always_detect) {
        const velmo_status s = api_Guard(VELMO_ERROR_MEMORY, [&] { return detect(c.view, song, settings, outcome); });
        if (s != VELMO_OK) return s;
        r.detected = 1;
        publish(outcome, r.detection);
    }
    if (r.stated_ms > 0) {
        r.source = VELMO_LENGTH_STATED;
        r.length_ms = r.stated_ms;
    } else if (outcome.kind == DetectKind::kLoop) {
        r.source = VELMO_LENGTH_LOOP;
        r.length_ms = time_FramesToMs(outcome.loopStartFrame + player_FramesOfLines(loops * outcome.loopLines));
        r.fade_ms = o.no_fade ? 0 : VELMO_FADE_MS;
    } else if (outcome.kind == DetectKind::kSilence) {
        r.source = VELMO_LENGTH_SILENCE;
        r.length_ms = time_FramesToMs(outcome.silenceFrame);
    } else {
        r.source = VELMO_LENGTH_DEFAULT;
        r.length_ms = VELMO_DEFAULT_LENGTH_MS;
    }
    r.length_ms = std::min<int64_t>(r.length_ms, VELMO_MAX_TIME_MS);
    r.fade_ms = std::min(r.fade_ms, r.length_ms);
    *result = r;
    return VELMO_OK;
}

}  // extern "C"
