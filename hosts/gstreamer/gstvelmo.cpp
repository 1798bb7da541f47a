// SPDX-License-Identifier: MIT
// libgstvelmo.so: the GStreamer plug-in. A type finder for QEM files (their
// first line is "QEM") registers the media type audio/x-qem, and the element
// velmodec decodes it. velmodec is a non-stream audio decoder: the base class
// collects the whole file from upstream, the element opens it from memory
// with the library and plays songs of it through the library's song: the
// library gives each song its end and fade (velmo_play_song), its position,
// its seeks and its tags; the element hands the frames on until a render
// comes back short, then ends the stream.
#include <gst/audio/audio.h>
#include <gst/audio/gstnonstreamaudiodecoder.h>
#include <gst/gst.h>

#include <cstring>

#include <velmo/velmo.h>


#define VELMO_GST_MEDIA_TYPE "audio/x-qem"

GST_DEBUG_CATEGORY_STATIC(velmodec_debug);
#define GST_CAT_DEFAULT velmodec_debug

namespace {

// One render call: 0.1 s at 44100 Hz, a whole number of engine blocks.
constexpr size_t kBlockFrames = 6 * 735;
constexpr GstClockTime kUnknown = GST_CLOCK_TIME_NONE;
// The most songs the base class is told of. It lists every song it is told
// of in a table of contents, and GStreamer's table grows in time quadratic
// in its entries (a header may declare 65535 songs: half a minute). A tune
// of more songs is one subsong to the base class: no table, and its song is
// chosen before the load (checked against the tune's own count).
constexpr guint kMostListedSongs = 1024;

enum { PROP_0, PROP_EXACT, PROP_CURRENT_SUBSONG };

struct GstVelmoDec {
    GstNonstreamAudioDecoder parent;
    velmo_player* player;
    const velmo_info* info;
    int song;                          // counted from 0
    int rate;                          // output rate in Hz
    GstAudioFormat format;             // S16LE or F32LE
    gboolean exact;                    // the property: the chips' output as it is
    gint loops;                        // num-loops: -1 endless, 0 the library's length, N passes
    gboolean all;                      // subsong-mode=all: every song in turn
    GstClockTime offset;               // with all: where the current song starts in the stream
    gboolean song_chosen;              // current-subsong was set by the application
};

struct GstVelmoDecClass {
    GstNonstreamAudioDecoderClass parent_class;
};

// The base class's own current-subsong, which this element overrides to
// check the song against the tune and then hands on.
GParamSpec* base_subsong_pspec = nullptr;

GType gst_velmo_dec_get_type();
#define GST_VELMO_DEC(obj) (reinterpret_cast<GstVelmoDec*>(obj))

G_DEFINE_TYPE(GstVelmoDec, gst_velmo_dec, GST_TYPE_NONSTREAM_AUDIO_DECODER)

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(VELMO_GST_MEDIA_TYPE));

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, F32LE }, layout = (string) interleaved, "
                    "rate = (int) [ 8000, 192000 ], channels = (int) 2"));

GstClockTime fromMs(int64_t ms) {
    return static_cast<GstClockTime>(ms) * GST_MSECOND;
}

int64_t toMs(GstClockTime time) {
    const GstClockTime ms = (time + GST_MSECOND / 2) / GST_MSECOND;
    return ms > VELMO_MAX_TIME_MS ? VELMO_MAX_TIME_MS : static_cast<int64_t>(ms);
}

// Posts an error with the library's reason. The base class holds its mutex
// around every hook; it is let go while the message is posted, so that an
// application reacting to the message cannot deadlock on it.
void postError(GstVelmoDec* self, const char* what, const char* reason) {
    GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(self);
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s: %s", what, reason), ("velmo: %s", reason));
    GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(self);
}

// Starts a song with the end num-loops asks for: the library's length (0),
// that many passes of the loop (N), or none (-1).
velmo_status playSong(GstVelmoDec* self, int song) {
    velmo_play_options options{};
    options.length_ms = self->loops < 0 ? VELMO_ENDLESS : 0;
    options.length.loops = self->loops > 0 ? self->loops : 0;
    const velmo_status status = velmo_play_song(self->player, song, &options);
    if (status == VELMO_OK) self->song = song;
    GST_DEBUG_OBJECT(self, "song %d, loops %d: %s", song + 1, self->loops, velmo_status_text(status));
    return status;
}

// The length of the song being played, as the library set it.
GstClockTime playingDuration(GstVelmoDec* self) {
    velmo_song_end end{};
    if (velmo_get_song_end(self->player, &end) != VELMO_OK || end.length_ms == VELMO_ENDLESS) return kUnknown;
    return fromMs(end.length_ms);
}

// A song's duration without playing it ahead: the one being played from the
// library; another only when its length is stated (what the library's length
// of a song with a stated length is), so that listing the songs of a tune
// costs nothing per song.
GstClockTime songDuration(GstVelmoDec* self, int song) {
    if (song == self->song) return playingDuration(self);
    if (self->loops < 0 || self->info->stated_ms[song] < 0) return kUnknown;
    return fromMs(self->info->stated_ms[song]);
}

void gst_velmo_dec_init(GstVelmoDec* self) {
    self->player = nullptr;
    self->info = nullptr;
    self->song = 0;
    self->rate = 44100;
    self->format = GST_AUDIO_FORMAT_S16LE;
    self->exact = FALSE;
    self->loops = 0;
    self->all = FALSE;
    self->offset = 0;
    self->song_chosen = FALSE;
}

void gst_velmo_dec_finalize(GObject* object) {
    GstVelmoDec* self = GST_VELMO_DEC(object);
    velmo_close(self->player);
    self->player = nullptr;
    G_OBJECT_CLASS(gst_velmo_dec_parent_class)->finalize(object);
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstVelmoDec* self = GST_VELMO_DEC(object);
    switch (id) {
    case PROP_EXACT:
        GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(self);
        self->exact = g_value_get_boolean(value);
        if (self->player)
            velmo_set_output_stage(self->player, self->exact ? VELMO_STAGE_EXACT : VELMO_STAGE_CLICK_FREE);
        GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(self);
        break;
    case PROP_CURRENT_SUBSONG: {
        // A song the loaded tune does not have is an error, not a silent
        // fallback; before the load, the load checks it.
        const guint song = g_value_get_uint(value);
        GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(self);
        self->song_chosen = TRUE;
        const gint songs = self->info ? self->info->songs : -1;
        const gboolean fixed = self->info && song != static_cast<guint>(self->song) &&
                               static_cast<guint>(songs) > kMostListedSongs;
        GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(self);
        if (songs >= 0 && song >= static_cast<guint>(songs)) {
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("current-subsong %u: no such song (the tune has %d)", song, songs),
                              ("velmo: %s", velmo_status_text(VELMO_ERROR_NO_SONG)));
            break;
        }
        if (fixed) {
            GST_ELEMENT_ERROR(self, STREAM, DECODE,
                              ("current-subsong %u: a tune of more than %u songs changes its song only before the load",
                               song, kMostListedSongs),
                              ("velmo: the tune has %d songs", songs));
            break;
        }
        G_OBJECT_CLASS(gst_velmo_dec_parent_class)->set_property(object, base_subsong_pspec->param_id, value,
                                                                  base_subsong_pspec);
        break;
    }
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstVelmoDec* self = GST_VELMO_DEC(object);
    switch (id) {
    case PROP_EXACT:
        GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(self);
        g_value_set_boolean(value, self->exact);
        GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(self);
        break;
    case PROP_CURRENT_SUBSONG:
        G_OBJECT_CLASS(gst_velmo_dec_parent_class)->get_property(object, base_subsong_pspec->param_id, value,
                                                                  base_subsong_pspec);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

// The format and rate downstream prefers, within what the library offers:
// S16LE unless F32LE is asked for, 44100 Hz unless another rate is.
void chooseOutput(GstVelmoDec* self) {
    GstAudioFormat format = GST_AUDIO_FORMAT_S16LE;
    gint rate = 44100;
    gint channels = 2;
    gst_nonstream_audio_decoder_get_downstream_info(&self->parent, &format, &rate, &channels);
    if (format != GST_AUDIO_FORMAT_F32LE) format = GST_AUDIO_FORMAT_S16LE;
    if (velmo_set_output_rate(self->player, rate) != VELMO_OK) {
        rate = 44100;
        velmo_set_output_rate(self->player, rate);
    }
    self->rate = rate;
    self->format = format;
    GST_INFO_OBJECT(self, "output %s at %d Hz", gst_audio_format_to_string(format), rate);
}

gboolean seek(GstNonstreamAudioDecoder* dec, GstClockTime* new_position);

gboolean load_from_buffer(GstNonstreamAudioDecoder* dec, GstBuffer* source, guint initial_subsong,
                          GstNonstreamAudioSubsongMode initial_mode, GstClockTime* initial_position,
                          GstNonstreamAudioOutputMode* initial_output_mode, gint* initial_num_loops) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    GstMapInfo map;
    if (!gst_buffer_map(source, &map, GST_MAP_READ)) {
        postError(self, "Cannot read the QEM tune", "the input buffer cannot be mapped");
        return FALSE;
    }
    velmo_status status = VELMO_OK;
    self->player = velmo_open_memory(map.data, map.size, &status);
    gst_buffer_unmap(source, &map);
    if (!self->player) {
        postError(self, "Not a playable QEM tune", velmo_status_text(status));
        return FALSE;
    }
    self->info = velmo_get_info(self->player);
    self->loops = *initial_num_loops;
    self->all = initial_mode == GST_NONSTREAM_AUDIO_SUBSONG_MODE_ALL;
    chooseOutput(self);
    velmo_set_output_stage(self->player, self->exact ? VELMO_STAGE_EXACT : VELMO_STAGE_CLICK_FREE);
    GST_INFO_OBJECT(self, "%d songs", self->info->songs);

    // With all, the songs from the first; else a song chosen before the
    // load, or the tune's own default song.
    int song = self->info->default_song;
    if (self->all) {
        song = 0;
    } else if (initial_mode == GST_NONSTREAM_AUDIO_SUBSONG_MODE_SINGLE || self->song_chosen) {
        if (initial_subsong >= static_cast<guint>(self->info->songs)) {
            GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(self);
            GST_ELEMENT_ERROR(self, STREAM, DECODE,
                              ("current-subsong %u: no such song (the tune has %d)", initial_subsong, self->info->songs),
                              ("velmo: %s", velmo_status_text(VELMO_ERROR_NO_SONG)));
            GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(self);
            return FALSE;
        }
        song = static_cast<int>(initial_subsong);
    }
    status = playSong(self, song);
    if (status != VELMO_OK) {
        postError(self, "Cannot start the song", velmo_status_text(status));
        return FALSE;
    }
    dec->current_subsong = static_cast<guint>(song);

    if (*initial_position != 0 && GST_CLOCK_TIME_IS_VALID(*initial_position)) {
        if (!seek(dec, initial_position)) *initial_position = 0;
    } else {
        *initial_position = 0;
    }
    *initial_output_mode = GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY;
    return gst_nonstream_audio_decoder_set_output_format_simple(dec, static_cast<guint>(self->rate), self->format, 2);
}

// With all, a time on the stream's time line: the songs from the current
// one (or, for a time before it, from the first) are started in turn until
// the one the time falls in, each given its end by the library.
gboolean seek(GstNonstreamAudioDecoder* dec, GstClockTime* new_position) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    if (!self->player) return FALSE;
    GstClockTime target = *new_position;
    if (self->all) {
        if (target < self->offset) {
            if (playSong(self, 0) != VELMO_OK) return FALSE;
            self->offset = 0;
        }
        for (GstClockTime length = playingDuration(self);
             GST_CLOCK_TIME_IS_VALID(length) && target >= self->offset + length && self->song + 1 < self->info->songs;
             length = playingDuration(self)) {
            if (playSong(self, self->song + 1) != VELMO_OK) return FALSE;
            self->offset += length;
        }
        target -= self->offset;
    }
    if (velmo_seek(self->player, toMs(target)) != VELMO_OK) return FALSE;
    *new_position = self->offset + fromMs(velmo_tell(self->player));
    GST_DEBUG_OBJECT(self, "seek to %" GST_TIME_FORMAT " in song %d", GST_TIME_ARGS(*new_position), self->song + 1);
    return TRUE;
}

GstClockTime tell(GstNonstreamAudioDecoder* dec) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    if (!self->player) return kUnknown;
    return self->offset + fromMs(velmo_tell(self->player));
}

// Title, artist, date and the header's other tags as the library decoded
// them, the track number and count, and the duration when it is known.
GstTagList* songTags(GstVelmoDec* self, int song) {
    const velmo_info& info = *self->info;
    GstTagList* tags = gst_tag_list_new_empty();
    if (info.title) gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, info.title, nullptr);
    if (info.author) gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_ARTIST, info.author, nullptr);
    if (info.date) {
        GstDateTime* date = gst_date_time_new_from_iso8601_string(info.date);
        if (date) {
            gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DATE_TIME, date, nullptr);
            gst_date_time_unref(date);
        }
    }
    for (size_t i = 0; i < info.text_tag_count; ++i) {
        gchar* comment = g_strdup_printf("%s=%s", info.text_tags[i].key, info.text_tags[i].value);
        gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_EXTENDED_COMMENT, comment, nullptr);
        g_free(comment);
    }
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TRACK_NUMBER, static_cast<guint>(song + 1),
                     GST_TAG_TRACK_COUNT, static_cast<guint>(info.songs), GST_TAG_CONTAINER_FORMAT, "QEM", nullptr);
    const GstClockTime duration = songDuration(self, song);
    if (GST_CLOCK_TIME_IS_VALID(duration))
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION, static_cast<guint64>(duration), nullptr);
    return tags;
}

GstTagList* get_main_tags(GstNonstreamAudioDecoder* dec) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    return self->player ? songTags(self, self->song) : nullptr;
}

GstTagList* get_subsong_tags(GstNonstreamAudioDecoder* dec, guint subsong) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    if (!self->player || subsong >= static_cast<guint>(self->info->songs)) return nullptr;
    return songTags(self, static_cast<int>(subsong));
}

gboolean set_current_subsong(GstNonstreamAudioDecoder* dec, guint subsong, GstClockTime* initial_position) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    if (!self->player || subsong >= static_cast<guint>(self->info->songs)) return FALSE;
    // The base class goes back to a single song.
    self->all = FALSE;
    self->offset = 0;
    if (playSong(self, static_cast<int>(subsong)) != VELMO_OK) return FALSE;
    *initial_position = 0;
    return TRUE;
}

guint get_current_subsong(GstNonstreamAudioDecoder* dec) {
    return static_cast<guint>(GST_VELMO_DEC(dec)->song);
}

guint get_num_subsongs(GstNonstreamAudioDecoder* dec) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    if (!self->player || static_cast<guint>(self->info->songs) > kMostListedSongs) return 1;
    return static_cast<guint>(self->info->songs);
}

GstClockTime get_subsong_duration(GstNonstreamAudioDecoder* dec, guint subsong) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    if (!self->player || subsong >= static_cast<guint>(self->info->songs)) return kUnknown;
    // With all, the stream has no length known without playing every song.
    if (self->all) return kUnknown;
    return songDuration(self, static_cast<int>(subsong));
}

// all plays every song in turn from the first; single and the decoder's
// default play the current song on.
gboolean set_subsong_mode(GstNonstreamAudioDecoder* dec, GstNonstreamAudioSubsongMode mode,
                          GstClockTime* initial_position) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    const gboolean all = mode == GST_NONSTREAM_AUDIO_SUBSONG_MODE_ALL;
    *initial_position = GST_CLOCK_TIME_NONE;
    if (!self->player || all == self->all) {
        self->all = all;
        return TRUE;
    }
    self->all = all;
    self->offset = 0;
    if (all) {
        if (playSong(self, 0) != VELMO_OK) return FALSE;
        *initial_position = 0;
    }
    return TRUE;
}

// The song is started again with its new end and goes on from where it was.
gboolean set_num_loops(GstNonstreamAudioDecoder* dec, gint num_loops) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    const gint before = self->loops;
    self->loops = num_loops;
    if (!self->player) return TRUE;
    const int64_t position = velmo_tell(self->player);
    if (playSong(self, self->song) != VELMO_OK) {
        self->loops = before;
        playSong(self, self->song);
        velmo_seek(self->player, position);
        return FALSE;
    }
    return velmo_seek(self->player, position) == VELMO_OK;
}

gint get_num_loops(GstNonstreamAudioDecoder* dec) {
    return GST_VELMO_DEC(dec)->loops;
}

guint get_supported_output_modes(GstNonstreamAudioDecoder* dec) {
    (void)dec;
    return 1u << GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY;
}

gboolean set_output_mode(GstNonstreamAudioDecoder* dec, GstNonstreamAudioOutputMode mode,
                         GstClockTime* current_position) {
    (void)dec;
    *current_position = GST_CLOCK_TIME_NONE;
    return mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY;
}

// Renders the next block; a short one at a song's end. With all, the next
// song follows; otherwise, at the end, the stream ends.
gboolean decode(GstNonstreamAudioDecoder* dec, GstBuffer** buffer, guint* num_samples) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    if (!self->player) return FALSE;
    const bool isFloat = self->format == GST_AUDIO_FORMAT_F32LE;
    const size_t frameBytes = isFloat ? 2 * sizeof(float) : 2 * sizeof(int16_t);
    GstBuffer* out = gst_nonstream_audio_decoder_allocate_output_buffer(dec, kBlockFrames * frameBytes);
    if (!out) return FALSE;
    GstMapInfo map;
    if (!gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(out);
        return FALSE;
    }
    size_t rendered = 0;
    for (;;) {
        rendered = isFloat ? velmo_render_float(self->player, reinterpret_cast<float*>(map.data), kBlockFrames)
                           : velmo_render(self->player, reinterpret_cast<int16_t*>(map.data), kBlockFrames);
        if (rendered > 0 || !self->all || !velmo_song_ended(self->player) || self->song + 1 >= self->info->songs)
            break;
        const GstClockTime length = playingDuration(self);
        if (playSong(self, self->song + 1) != VELMO_OK) break;
        self->offset += length;
    }
    gst_buffer_unmap(out, &map);
    if (rendered == 0) {
        gst_buffer_unref(out);
        if (!velmo_song_ended(self->player)) {
            postError(self, "Rendering failed", velmo_status_text(VELMO_ERROR_NO_TUNE));
            return FALSE;
        }
        // The end: the base class would push the end of stream with its
        // mutex held, and in a paused pipeline that push waits for the sink
        // to play while a duration or position query waits for the mutex.
        // It is pushed here without the mutex; the base class's own push
        // after it finds the pad at its end and does nothing.
        GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(self);
        gst_pad_push_event(GST_NONSTREAM_AUDIO_DECODER_SRC_PAD(dec), gst_event_new_eos());
        GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(self);
        return FALSE;
    }
    gst_buffer_set_size(out, static_cast<gssize>(rendered * frameBytes));
    *buffer = out;
    *num_samples = static_cast<guint>(rendered);
    return TRUE;
}

void gst_velmo_dec_class_init(GstVelmoDecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstNonstreamAudioDecoderClass* dec_class = GST_NONSTREAM_AUDIO_DECODER_CLASS(klass);

    object_class->finalize = gst_velmo_dec_finalize;
    object_class->set_property = setProperty;
    object_class->get_property = getProperty;
    g_object_class_install_property(
        object_class, PROP_EXACT,
        g_param_spec_boolean("exact", "Exact chip output",
                             "The chips' output as it is (silence at -16384) instead of the click-free output "
                             "stage (silence at 0, no click at a song's start or end)",
                             FALSE,
                             static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                      GST_PARAM_MUTABLE_PLAYING)));
    base_subsong_pspec = g_object_class_find_property(G_OBJECT_CLASS(gst_velmo_dec_parent_class), "current-subsong");
    g_object_class_override_property(object_class, PROP_CURRENT_SUBSONG, "current-subsong");

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "Velmo QEM decoder", "Codec/Decoder/Audio",
        "Plays Atari 8-bit QEM tunes by running their 6502 code on an emulated 6502 and POKEY",
        "Velmo developers");

    dec_class->load_from_buffer = load_from_buffer;
    dec_class->seek = seek;
    dec_class->tell = tell;
    dec_class->get_main_tags = get_main_tags;
    dec_class->get_subsong_tags = get_subsong_tags;
    dec_class->set_current_subsong = set_current_subsong;
    dec_class->get_current_subsong = get_current_subsong;
    dec_class->get_num_subsongs = get_num_subsongs;
    dec_class->get_subsong_duration = get_subsong_duration;
    dec_class->set_subsong_mode = set_subsong_mode;
    dec_class->set_num_loops = set_num_loops;
    dec_class->get_num_loops = get_num_loops;
    dec_class->get_supported_output_modes = get_supported_output_modes;
    dec_class->set_output_mode = set_output_mode;
    dec_class->decode = decode;
}
// A QEM file starts with the line "QEM", ended by CR or LF.
void typefind(GstTypeFind* find, gpointer) {
    const guint8* data = gst_type_find_peek(find, 0, 4);
    if (data && std::memcmp(data, "QEM", 3) == 0 && (data[3] == 13 || data[3] == 10))
        gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_MAXIMUM, VELMO_GST_MEDIA_TYPE);
}

gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(velmodec_debug, "velmodec", 0, "Velmo QEM decoder");
    if (!gst_type_find_register(plugin, VELMO_GST_MEDIA_TYPE, GST_RANK_PRIMARY, typefind, "qem",
                                gst_caps_new_empty_simple(VELMO_GST_MEDIA_TYPE), nullptr, nullptr))
        return FALSE;
    return gst_element_register(plugin, "velmodec", GST_RANK_PRIMARY, gst_velmo_dec_get_type());
}

}  // namespace

#ifndef PACKAGE
#define PACKAGE "velmo"
#endif

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, velmo, "Atari 8-bit QEM tunes through the Velmo library",
                  plugin_init, VELMO_GST_VERSION, "MIT/X11", "velmo", "Velmo")
