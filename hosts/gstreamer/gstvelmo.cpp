// libgstvelmo.so: the GStreamer plug-in. A type finder for QEM files (their
// first line is "QEM") registers the media type audio/x-qem, and the element
// velmodec decodes it. velmodec is a non-stream audio decoder: the base class
// collects the whole file from upstream, the element opens it from memory with
// the library and renders one song of it, for the song's default length (its
// stated one, else detected, else 2:00, never faded), then ends the stream.
// Subsongs, seeking, durations and tags go through the base class's hooks.
#include <gst/audio/audio.h>
#include <gst/audio/gstnonstreamaudiodecoder.h>
#include <gst/gst.h>

#include <cstring>
#include <vector>

#include <velmo/velmo.h>


#define VELMO_GST_MEDIA_TYPE "audio/x-qem"

GST_DEBUG_CATEGORY_STATIC(velmodec_debug);
#define GST_CAT_DEFAULT velmodec_debug

namespace {

// One render call: 0.1 s at 44100 Hz, a whole number of engine blocks.
constexpr size_t kBlockFrames = 6 * 735;
constexpr GstClockTime kUnknown = GST_CLOCK_TIME_NONE;

struct GstVelmoDec {
    GstNonstreamAudioDecoder parent;
    velmo_player* player;
    const velmo_info* info;
    int song;                      // counted from 0
    int rate;                      // output rate in Hz
    GstAudioFormat format;         // S16LE or F32LE
    int64_t total_frames;          // the song's length in output frames
    int64_t done_frames;           // output frames since the song's start
    std::vector<int64_t>* lengths; // per song, ms; -1 until measured
    gboolean song_chosen;          // current-subsong was set by the application
    GBytes* tune;                  // the file, for a fresh player per song
};

struct GstVelmoDecClass {
    GstNonstreamAudioDecoderClass parent_class;
};

GType gst_velmo_dec_get_type();
#define GST_VELMO_DEC(obj) (reinterpret_cast<GstVelmoDec*>(obj))

G_DEFINE_TYPE(GstVelmoDec, gst_velmo_dec, GST_TYPE_NONSTREAM_AUDIO_DECODER)

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(VELMO_GST_MEDIA_TYPE));

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, F32LE }, layout = (string) interleaved, "
                    "rate = (int) [ 8000, 192000 ], channels = (int) 2"));

// A header line's text as UTF-8: as it is when it is valid UTF-8, else read
// as Latin-1. Free with g_free.
gchar* velmo_gst_text(const char* bytes) {
    if (g_utf8_validate(bytes, -1, nullptr)) return g_strdup(bytes);
    gchar* text = g_convert(bytes, -1, "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
    return text ? text : g_strdup("");
}

int64_t framesFor(int64_t ms, int rate) {
    return (ms * rate + 500) / 1000;
}

// The song's default length in ms, measured once per song and kept.
int64_t songLength(GstVelmoDec* self, int song) {
    std::vector<int64_t>& lengths = *self->lengths;
    if (song < 0 || static_cast<size_t>(song) >= lengths.size()) return -1;
    if (lengths[song] < 0) {
        velmo_length_options options{};
        options.no_fade = 1;
        velmo_length length{};
        if (velmo_song_length(self->player, song, &options, &length) == VELMO_OK) {
            lengths[song] = length.length_ms;
            GST_DEBUG_OBJECT(self, "song %d: %" G_GINT64_FORMAT " ms (source %d)", song + 1, length.length_ms,
                             static_cast<int>(length.source));
        } else {
            lengths[song] = VELMO_DEFAULT_LENGTH_MS;
        }
    }
    return lengths[song];
}

void startSong(GstVelmoDec* self, int song) {
    self->song = song;
    self->done_frames = 0;
    self->total_frames = framesFor(songLength(self, song), self->rate);
}

// The base class keeps current-subsong at 0 until a song is chosen; an
// application that sets it is heard, otherwise the tune's default song plays.
void songChosen(GObject* object, GParamSpec*, gpointer) {
    GST_VELMO_DEC(object)->song_chosen = TRUE;
}

void gst_velmo_dec_init(GstVelmoDec* self) {
    self->player = nullptr;
    self->info = nullptr;
    self->song = 0;
    self->rate = 44100;
    self->format = GST_AUDIO_FORMAT_S16LE;
    self->total_frames = 0;
    self->done_frames = 0;
    self->lengths = new std::vector<int64_t>();
    self->song_chosen = FALSE;
    self->tune = nullptr;
    g_signal_connect(self, "notify::current-subsong", G_CALLBACK(songChosen), nullptr);
}

void gst_velmo_dec_finalize(GObject* object) {
    GstVelmoDec* self = GST_VELMO_DEC(object);
    velmo_close(self->player);
    self->player = nullptr;
    delete self->lengths;
    self->lengths = nullptr;
    if (self->tune) g_bytes_unref(self->tune);
    self->tune = nullptr;
    G_OBJECT_CLASS(gst_velmo_dec_parent_class)->finalize(object);
}

// Posts an error with the library's reason. The base class holds its mutex
// around every hook; it is let go while the message is posted, so that an
// application reacting to the message cannot deadlock on it.
void postError(GstVelmoDec* self, const char* what, const char* reason) {
    GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(self);
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s: %s", what, reason), ("velmo: %s", reason));
    GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(self);
}

// The format and rate downstream prefers, within what the library offers:
// S16LE unless F32LE is asked for, 44100 Hz unless another rate is.
void chooseOutput(GstVelmoDec* self) {
    GstAudioFormat format = GST_AUDIO_FORMAT_S16LE;
    gint rate = 44100;
    gint channels = 2;
    gst_nonstream_audio_decoder_get_downstream_info(&self->parent, &format, &rate, &channels);
    if (format != GST_AUDIO_FORMAT_F32LE) format = GST_AUDIO_FORMAT_S16LE;
    if (rate < VELMO_MIN_OUTPUT_RATE || rate > VELMO_MAX_OUTPUT_RATE) rate = 44100;
    if (velmo_set_output_rate(self->player, rate) != VELMO_OK) {
        rate = 44100;
        velmo_set_output_rate(self->player, rate);
    }
    self->rate = rate;
    self->format = format;
    GST_INFO_OBJECT(self, "output %s at %d Hz", gst_audio_format_to_string(format), rate);
}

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
    if (self->player) self->tune = g_bytes_new(map.data, map.size);
    gst_buffer_unmap(source, &map);
    if (!self->player) {
        postError(self, "Not a playable QEM tune", velmo_status_text(status));
        return FALSE;
    }
    self->info = velmo_get_info(self->player);
    self->lengths->assign(static_cast<size_t>(self->info->songs), -1);

    chooseOutput(self);
    GST_INFO_OBJECT(self, "%d songs", self->info->songs);

    // A subsong chosen before the load is played; otherwise the tune's own
    // default song.
    int song = self->info->default_song;
    if (initial_mode == GST_NONSTREAM_AUDIO_SUBSONG_MODE_SINGLE || self->song_chosen)
        song = static_cast<int>(initial_subsong);
    if (song < 0 || song >= self->info->songs) song = self->info->default_song;
    if (velmo_select_song(self->player, song) != VELMO_OK) {
        postError(self, "Cannot start the song", velmo_status_text(VELMO_ERROR_NO_SONG));
        return FALSE;
    }
    startSong(self, song);
    dec->current_subsong = static_cast<guint>(song);

    if (*initial_position != 0 && GST_CLOCK_TIME_IS_VALID(*initial_position)) {
        int64_t ms = static_cast<int64_t>((*initial_position + GST_MSECOND / 2) / GST_MSECOND);
        const int64_t length = songLength(self, song);
        if (ms > length) ms = length;
        if (velmo_seek(self->player, ms) == VELMO_OK) self->done_frames = framesFor(ms, self->rate);
        *initial_position = static_cast<GstClockTime>(ms) * GST_MSECOND;
    } else {
        *initial_position = 0;
    }
    *initial_output_mode = GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY;
    *initial_num_loops = 0;
    return gst_nonstream_audio_decoder_set_output_format_simple(dec, static_cast<guint>(self->rate), self->format, 2);
}

gboolean seek(GstNonstreamAudioDecoder* dec, GstClockTime* new_position) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    if (!self->player) return FALSE;
    int64_t ms = static_cast<int64_t>((*new_position + GST_MSECOND / 2) / GST_MSECOND);
    const int64_t length = songLength(self, self->song);
    if (ms > length) ms = length;
    if (velmo_seek(self->player, ms) != VELMO_OK) return FALSE;
    self->done_frames = framesFor(ms, self->rate);
    *new_position = static_cast<GstClockTime>(ms) * GST_MSECOND;
    GST_DEBUG_OBJECT(self, "seek to %" G_GINT64_FORMAT " ms", ms);
    return TRUE;
}

GstClockTime tell(GstNonstreamAudioDecoder* dec) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    if (!self->player) return kUnknown;
    return gst_util_uint64_scale_int(static_cast<guint64>(self->done_frames), GST_SECOND, self->rate);
}

// Title, artist, date and the song's track number and duration.
GstTagList* songTags(GstVelmoDec* self, int song) {
    GstTagList* tags = gst_tag_list_new_empty();
    for (size_t i = 0; i < self->info->tag_count; ++i) {
        const velmo_tag& tag = self->info->tags[i];
        if (!tag.value || !*tag.value) continue;
        gchar* text = velmo_gst_text(tag.value);
        if (std::strcmp(tag.key, "NAME") == 0) {
            gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, text, nullptr);
        } else if (std::strcmp(tag.key, "AUTHOR") == 0) {
            gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_ARTIST, text, nullptr);
        } else if (std::strcmp(tag.key, "DATE") == 0) {
            GstDateTime* date = gst_date_time_new_from_iso8601_string(text);
            if (date) {
                gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DATE_TIME, date, nullptr);
                gst_date_time_unref(date);
            }
        }
        g_free(text);
    }
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TRACK_NUMBER, static_cast<guint>(song + 1),
                     GST_TAG_TRACK_COUNT, static_cast<guint>(self->info->songs), GST_TAG_CONTAINER_FORMAT, "QEM",
                     GST_TAG_DURATION, static_cast<guint64>(songLength(self, song)) * GST_MSECOND, nullptr);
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
    // A song starts in a player of its own, as a song opened afresh does: a
    // song change within a player would carry the chips' filters and timers
    // over from the song before.
    gsize size = 0;
    const void* data = g_bytes_get_data(self->tune, &size);
    velmo_player* player = velmo_open_memory(data, size, nullptr);
    if (!player) return FALSE;
    if (velmo_set_output_rate(player, self->rate) != VELMO_OK ||
        velmo_select_song(player, static_cast<int>(subsong)) != VELMO_OK) {
        velmo_close(player);
        return FALSE;
    }
    velmo_close(self->player);
    self->player = player;
    self->info = velmo_get_info(player);
    startSong(self, static_cast<int>(subsong));
    *initial_position = 0;
    return TRUE;
}

guint get_current_subsong(GstNonstreamAudioDecoder* dec) {
    return static_cast<guint>(GST_VELMO_DEC(dec)->song);
}

guint get_num_subsongs(GstNonstreamAudioDecoder* dec) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    return self->player ? static_cast<guint>(self->info->songs) : 1;
}

GstClockTime get_subsong_duration(GstNonstreamAudioDecoder* dec, guint subsong) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    if (!self->player || subsong >= static_cast<guint>(self->info->songs)) return kUnknown;
    return static_cast<GstClockTime>(songLength(self, static_cast<int>(subsong))) * GST_MSECOND;
}

// One song at a time: the single and the decoder's own mode both play the
// current song; playing every song in one stream is left to the application.
gboolean set_subsong_mode(GstNonstreamAudioDecoder* dec, GstNonstreamAudioSubsongMode mode,
                          GstClockTime* initial_position) {
    (void)dec;
    *initial_position = GST_CLOCK_TIME_NONE;
    return mode != GST_NONSTREAM_AUDIO_SUBSONG_MODE_ALL;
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

gboolean decode(GstNonstreamAudioDecoder* dec, GstBuffer** buffer, guint* num_samples) {
    GstVelmoDec* self = GST_VELMO_DEC(dec);
    if (!self->player || self->done_frames >= self->total_frames) return FALSE;
    const int64_t left = self->total_frames - self->done_frames;
    const size_t frames = left < static_cast<int64_t>(kBlockFrames) ? static_cast<size_t>(left) : kBlockFrames;
    const bool isFloat = self->format == GST_AUDIO_FORMAT_F32LE;
    const size_t frameBytes = isFloat ? 2 * sizeof(float) : 2 * sizeof(int16_t);
    GstBuffer* out = gst_nonstream_audio_decoder_allocate_output_buffer(dec, frames * frameBytes);
    if (!out) return FALSE;
    GstMapInfo map;
    if (!gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(out);
        return FALSE;
    }
    const size_t rendered = isFloat ? velmo_render_float(self->player, reinterpret_cast<float*>(map.data), frames)
                                    : velmo_render(self->player, reinterpret_cast<int16_t*>(map.data), frames);
    gst_buffer_unmap(out, &map);
    if (rendered != frames) {
        gst_buffer_unref(out);
        postError(self, "Rendering failed", velmo_status_text(VELMO_ERROR_NO_TUNE));
        return FALSE;
    }
    self->done_frames += static_cast<int64_t>(frames);
    *buffer = out;
    *num_samples = static_cast<guint>(frames);
    return TRUE;
}

void gst_velmo_dec_class_init(GstVelmoDecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstNonstreamAudioDecoderClass* dec_class = GST_NONSTREAM_AUDIO_DECODER_CLASS(klass);

    object_class->finalize = gst_velmo_dec_finalize;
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
                  plugin_init, VELMO_GST_VERSION, "unknown", "velmo", "Velmo")
