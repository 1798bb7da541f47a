// SPDX-License-Identifier: MIT
// libvelmo_plugin.so: a VLC 3 demux module for Atari 8-bit QEM tunes.
// It claims a stream whose first line is "QEM", offers each song of the tune
// as a title (the title menu and "next title" move between songs), and sends
// 44100 Hz s16 stereo PCM: each song plays for the library's default length
// and fade and ends where the library's output ends. The listener's
// click-free output stage is the default; --velmo-exact gives the chips'
// output as it is.
#ifdef HAVE_CONFIG_H
#include "config.h"
#endif

#define MODULE_STRING "velmo"

#include <vlc_common.h>
#include <vlc_demux.h>
#include <vlc_es.h>
#include <vlc_input.h>
#include <vlc_meta.h>
#include <vlc_plugin.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <velmo/velmo.h>

namespace {

constexpr int kRate = 44100;
// One block: 0.1 s, a whole number of the library's 735-frame parts.
constexpr size_t kBlockFrames = 6 * 735;
constexpr size_t kFrameBytes = 4;
// The largest file taken in; tunes are a few kilobytes.
constexpr size_t kMaxFileBytes = 16u << 20;
// Songs whose lengths the title list gives; a tune with more lists them
// without lengths (each length may need the song to be played ahead), and
// a song's own length is reported once it plays.
constexpr int kMaxListedLengths = 64;

struct Sys {
    velmo_player* player = nullptr;
    es_out_id_t* es = nullptr;
    std::vector<input_title_t*> titles;
    int song = 0;
    int64_t lengthUs = 0;    // the playing song's end, 0 when it has none
    int64_t frame = 0;       // the next frame the demuxer sends
    unsigned updates = 0;    // INPUT_UPDATE_* not yet read by the core
    bool started = false;    // the first demux call has been made
};

int64_t usOfFrame(int64_t frame) {
    return frame * CLOCK_FREQ / kRate;
}

// The frame a seek to `ms` resumes at, as the library counts it.
int64_t frameOfMs(int64_t ms) {
    return (ms * kRate + 500) / 1000;
}

bool looksLikeQem(const uint8_t* head, ssize_t size) {
    return size >= 4 && std::memcmp(head, "QEM", 3) == 0 && (head[3] == '\r' || head[3] == '\n');
}

bool readAll(stream_t* stream, std::vector<uint8_t>& data) {
    uint8_t chunk[16384];
    for (;;) {
        const ssize_t got = vlc_stream_Read(stream, chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) return true;
        if (data.size() + static_cast<size_t>(got) > kMaxFileBytes) return false;
        data.insert(data.end(), chunk, chunk + got);
    }
}

// Starts `song` with the library's length and fade, from its first frame.
int startSong(demux_t* demux, int song) {
    Sys* sys = reinterpret_cast<Sys*>(demux->p_sys);
    const velmo_status status = velmo_play_song(sys->player, song, nullptr);
    if (status != VELMO_OK) {
        msg_Err(demux, "song %d: %s", song + 1, velmo_status_text(status));
        return VLC_EGENERIC;
    }
    velmo_song_end end{};
    sys->lengthUs = 0;
    if (velmo_get_song_end(sys->player, &end) == VELMO_OK && end.length_ms != VELMO_ENDLESS)
        sys->lengthUs = end.length_ms * 1000;
    sys->song = song;
    sys->frame = 0;
    if (sys->titles[song]->i_length == 0) sys->titles[song]->i_length = sys->lengthUs;
    demux->info.i_title = song;
    demux->info.i_seekpoint = 0;
    sys->updates |= INPUT_UPDATE_TITLE | INPUT_UPDATE_SEEKPOINT | INPUT_UPDATE_META;
    return VLC_SUCCESS;
}

int seekTo(demux_t* demux, int64_t us) {
    Sys* sys = reinterpret_cast<Sys*>(demux->p_sys);
    if (us < 0) us = 0;
    const int64_t ms = us / 1000;
    if (velmo_seek(sys->player, ms) != VELMO_OK) return VLC_EGENERIC;
    sys->frame = frameOfMs(ms);
    return VLC_SUCCESS;
}

void fillMeta(const Sys& sys, vlc_meta_t* meta) {
    const velmo_info& info = *velmo_get_info(sys.player);
    if (info.title && *info.title) vlc_meta_SetTitle(meta, info.title);
    if (info.author && *info.author) vlc_meta_SetArtist(meta, info.author);
    if (info.date && *info.date) vlc_meta_SetDate(meta, info.date);
    char number[16];
    std::snprintf(number, sizeof number, "%d", sys.song + 1);
    vlc_meta_SetTrackNum(meta, number);
    std::snprintf(number, sizeof number, "%d", static_cast<int>(info.songs));
    vlc_meta_SetTrackTotal(meta, number);
    for (size_t i = 0; i < info.text_tag_count; ++i)
        if (info.text_tags[i].value && *info.text_tags[i].value)
            vlc_meta_AddExtra(meta, info.text_tags[i].key, info.text_tags[i].value);
}

int Demux(demux_t* demux) {
    Sys* sys = reinterpret_cast<Sys*>(demux->p_sys);
    // The core applies the title and start time asked for at opening (the
    // MRL's #title, --start-time) after the first demux call: that call
    // sends nothing, so that no frame of the song opened first reaches the
    // output before the one asked for.
    if (!sys->started) {
        sys->started = true;
        return VLC_DEMUXER_SUCCESS;
    }
    block_t* block = block_Alloc(kBlockFrames * kFrameBytes);
    if (!block) return VLC_DEMUXER_EGENERIC;
    const size_t frames = velmo_render(sys->player, reinterpret_cast<int16_t*>(block->p_buffer), kBlockFrames);
    if (frames == 0) {
        block_Release(block);
        return VLC_DEMUXER_EOF;
    }
    block->i_buffer = frames * kFrameBytes;
    block->i_nb_samples = static_cast<unsigned>(frames);
    block->i_pts = block->i_dts = VLC_TS_0 + usOfFrame(sys->frame);
    block->i_length = usOfFrame(sys->frame + static_cast<int64_t>(frames)) - usOfFrame(sys->frame);
    es_out_SetPCR(demux->out, block->i_pts);
    es_out_Send(demux->out, sys->es, block);
    sys->frame += static_cast<int64_t>(frames);
    return VLC_DEMUXER_SUCCESS;
}

int Control(demux_t* demux, int query, va_list args) {
    Sys* sys = reinterpret_cast<Sys*>(demux->p_sys);
    switch (query) {
    case DEMUX_CAN_SEEK:
    case DEMUX_CAN_PAUSE:
    case DEMUX_CAN_CONTROL_PACE:
        *va_arg(args, bool*) = true;
        return VLC_SUCCESS;
    case DEMUX_SET_PAUSE_STATE:
        return VLC_SUCCESS;
    case DEMUX_GET_PTS_DELAY:
        *va_arg(args, int64_t*) = INT64_C(1000) * var_InheritInteger(demux, "file-caching");
        return VLC_SUCCESS;
    case DEMUX_GET_LENGTH:
        *va_arg(args, int64_t*) = sys->lengthUs;
        return VLC_SUCCESS;
    case DEMUX_GET_TIME:
        *va_arg(args, int64_t*) = usOfFrame(sys->frame);
        return VLC_SUCCESS;
    case DEMUX_SET_TIME:
        return seekTo(demux, va_arg(args, int64_t));
    case DEMUX_GET_POSITION:
        *va_arg(args, double*) =
            sys->lengthUs > 0 ? static_cast<double>(usOfFrame(sys->frame)) / static_cast<double>(sys->lengthUs) : 0.0;
        return VLC_SUCCESS;
    case DEMUX_SET_POSITION: {
        const double position = va_arg(args, double);
        if (sys->lengthUs <= 0) return VLC_EGENERIC;
        return seekTo(demux, static_cast<int64_t>(position * static_cast<double>(sys->lengthUs)));
    }
    case DEMUX_GET_META:
        fillMeta(*sys, va_arg(args, vlc_meta_t*));
        return VLC_SUCCESS;
    case DEMUX_GET_TITLE_INFO: {
        input_title_t*** list = va_arg(args, input_title_t***);
        int* count = va_arg(args, int*);
        *va_arg(args, int*) = 0;  // title offset
        *va_arg(args, int*) = 0;  // seekpoint offset
        const size_t n = sys->titles.size();
        *list = static_cast<input_title_t**>(vlc_alloc(n, sizeof(input_title_t*)));
        if (!*list) return VLC_ENOMEM;
        for (size_t i = 0; i < n; ++i) (*list)[i] = vlc_input_title_Duplicate(sys->titles[i]);
        *count = static_cast<int>(n);
        return VLC_SUCCESS;
    }
    case DEMUX_SET_TITLE: {
        const int title = va_arg(args, int);
        if (title < 0 || static_cast<size_t>(title) >= sys->titles.size()) return VLC_EGENERIC;
        return startSong(demux, title);
    }
    case DEMUX_SET_SEEKPOINT:
        return va_arg(args, int) == 0 ? seekTo(demux, 0) : VLC_EGENERIC;
    case DEMUX_GET_TITLE:
        *va_arg(args, int*) = sys->song;
        return VLC_SUCCESS;
    case DEMUX_GET_SEEKPOINT:
        *va_arg(args, int*) = 0;
        return VLC_SUCCESS;
    case DEMUX_TEST_AND_CLEAR_FLAGS: {
        unsigned* flags = va_arg(args, unsigned*);
        *flags &= sys->updates;
        sys->updates &= ~*flags;
        return VLC_SUCCESS;
    }
    default:
        return VLC_EGENERIC;
    }
}

void freeSys(Sys* sys) {
    for (input_title_t* title : sys->titles) vlc_input_title_Delete(title);
    velmo_close(sys->player);
    delete sys;
}

int Open(vlc_object_t* object) {
    demux_t* demux = reinterpret_cast<demux_t*>(object);
    const uint8_t* head = nullptr;
    if (!demux_IsForced(demux, "velmo") && !looksLikeQem(head, vlc_stream_Peek(demux->s, &head, 4)))
        return VLC_EGENERIC;

    std::vector<uint8_t> data;
    if (!readAll(demux->s, data)) {
        msg_Err(demux, "cannot read the QEM file");
        return VLC_EGENERIC;
    }
    velmo_status status = VELMO_OK;
    velmo_player* player = velmo_open_memory(data.data(), data.size(), &status);
    if (!player) {
        msg_Err(demux, "not a playable QEM tune: %s", velmo_status_text(status));
        return VLC_EGENERIC;
    }
    const velmo_output_stage stage = var_InheritBool(demux, "velmo-exact") ? VELMO_STAGE_EXACT : VELMO_STAGE_CLICK_FREE;
    velmo_set_output_stage(player, stage);

    Sys* sys = new Sys;
    sys->player = player;
    const velmo_info& info = *velmo_get_info(player);
    for (int song = 0; song < info.songs; ++song) {
        input_title_t* title = vlc_input_title_New();
        if (!title) {
            freeSys(sys);
            return VLC_ENOMEM;
        }
        sys->titles.push_back(title);
        title->psz_name = nullptr;
        if (asprintf(&title->psz_name, "Song %d", song + 1) < 0) title->psz_name = nullptr;
    }
    demux->p_sys = reinterpret_cast<demux_sys_t*>(sys);
    // The song to play first, then the others' lengths: the library keeps
    // the length it found for the song being played, and the snapshots its
    // search left for seeking in it, so that no song is played through twice.
    if (startSong(demux, info.default_song) != VLC_SUCCESS) {
        freeSys(sys);
        demux->p_sys = nullptr;
        return VLC_EGENERIC;
    }
    for (int song = 0; song < info.songs && info.songs <= kMaxListedLengths; ++song) {
        velmo_length length{};
        if (song != info.default_song && velmo_song_length(player, song, nullptr, &length) == VELMO_OK)
            sys->titles[static_cast<size_t>(song)]->i_length = length.length_ms * 1000;
    }

    es_format_t format;
    es_format_Init(&format, AUDIO_ES, VLC_CODEC_S16N);
    format.audio.i_format = VLC_CODEC_S16N;
    format.audio.i_rate = kRate;
    format.audio.i_channels = 2;
    format.audio.i_physical_channels = AOUT_CHANS_STEREO;
    format.audio.i_bitspersample = 16;
    format.audio.i_blockalign = kFrameBytes;
    format.i_bitrate = kRate * kFrameBytes * 8;
    sys->es = es_out_Add(demux->out, &format);
    es_format_Clean(&format);
    if (!sys->es) {
        freeSys(sys);
        demux->p_sys = nullptr;
        return VLC_EGENERIC;
    }
    demux->pf_demux = Demux;
    demux->pf_control = Control;
    return VLC_SUCCESS;
}

void Close(vlc_object_t* object) {
    demux_t* demux = reinterpret_cast<demux_t*>(object);
    freeSys(reinterpret_cast<Sys*>(demux->p_sys));
}

}  // namespace

vlc_module_begin()
    set_shortname("Velmo")
    set_description("Atari 8-bit QEM tunes")
    set_category(CAT_INPUT)
    set_subcategory(SUBCAT_INPUT_DEMUX)
    set_capability("demux", 100)
    set_callbacks(Open, Close)
    add_shortcut("velmo", "qem")
    add_bool("velmo-exact", false, "Exact chip output",
             "Give the sound chips' output as it is, without the click-free output stage "
             "(whose silence is 0 and whose songs start and fade to 0).",
             false)
vlc_module_end()
