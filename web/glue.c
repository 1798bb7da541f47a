/* SPDX-License-Identifier: MIT */
/* The page's side of the C interface: what is awkward to do through raw
 * memory from JavaScript. Everything here goes through <velmo/velmo.h> only.
 * Strings returned are malloc'd; the caller frees them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <velmo/velmo.h>

typedef struct Text {
    char *data;
    size_t size, room;
} Text;

static void put(Text *t, const char *s, size_t n) {
    if (!t->data) return;
    if (t->size + n + 1 > t->room) {
        size_t room = (t->room + n + 1) * 2;
        char *grown = realloc(t->data, room);
        if (!grown) {
            free(t->data);
            t->data = NULL;
            return;
        }
        t->data = grown;
        t->room = room;
    }
    memcpy(t->data + t->size, s, n);
    t->size += n;
    t->data[t->size] = 0;
}

static void putText(Text *t, const char *s) { put(t, s, strlen(s)); }

static void putNumber(Text *t, long long v) {
    char b[32];
    snprintf(b, sizeof b, "%lld", v);
    putText(t, b);
}

/* A JSON string, or null for NULL. The library's display strings are UTF-8
 * already: bytes from 0x80 on pass as they are, quotes, backslashes and
 * control characters are escaped. */
static void putString(Text *t, const char *s) {
    if (!s) {
        putText(t, "null");
        return;
    }
    put(t, "\"", 1);
    for (; *s; ++s) {
        unsigned char c = (unsigned char)*s;
        if (c == '"' || c == '\\') {
            char e[2] = {'\\', (char)c};
            put(t, e, 2);
        } else if (c < 0x20) {
            char e[8];
            snprintf(e, sizeof e, "\\u%04x", c);
            putText(t, e);
        } else {
            put(t, (const char *)&c, 1);
        }
    }
    put(t, "\"", 1);
}

/* The player's tune as JSON: type, stereo, songs, default song, stated
 * lengths, voices, the library's display tags (title, author, date and the
 * other tags as [key, value]) and problem; NULL without a tune. The stated
 * lengths are read from the header's record: nothing here costs anything per
 * song beyond that. */
char *vw_info_json(velmo_player *player) {
    const velmo_info *info = velmo_get_info(player);
    if (!info) return NULL;
    Text t = {malloc(256), 0, 256};
    char type[2] = {info->type, 0};
    putText(&t, "{\"type\":");
    putString(&t, type);
    putText(&t, ",\"stereo\":");
    putText(&t, info->stereo ? "true" : "false");
    putText(&t, ",\"songs\":");
    putNumber(&t, info->songs);
    putText(&t, ",\"defaultSong\":");
    putNumber(&t, info->default_song);
    putText(&t, ",\"voices\":");
    putNumber(&t, velmo_voice_count(player));
    putText(&t, ",\"statedMs\":[");
    for (int32_t s = 0; s < info->songs; ++s) {
        if (s) putText(&t, ",");
        putNumber(&t, info->stated_ms ? info->stated_ms[s] : -1);
    }
    putText(&t, "],\"title\":");
    putString(&t, info->title);
    putText(&t, ",\"author\":");
    putString(&t, info->author);
    putText(&t, ",\"date\":");
    putString(&t, info->date);
    putText(&t, ",\"tags\":[");
    for (size_t i = 0; i < info->text_tag_count; ++i) {
        if (i) putText(&t, ",");
        putText(&t, "[");
        putString(&t, info->text_tags[i].key);
        putText(&t, ",");
        putString(&t, info->text_tags[i].value);
        putText(&t, "]");
    }
    putText(&t, "],\"problem\":");
    putString(&t, info->problem == VELMO_OK ? "" : velmo_status_text(info->problem));
    putText(&t, "}");
    return t.data;
}

/* {"error": the library's phrase for status}, in t. */
static char *errorJson(Text *t, velmo_status status) {
    putText(t, "{\"error\":");
    putString(t, velmo_status_text(status));
    putText(t, "}");
    return t->data;
}

/* The end of the song being played as JSON: where it ends (-1: no end), its
 * fade, where the length came from and whether the output reached it. */
char *vw_song_end_json(velmo_player *player) {
    velmo_song_end end;
    velmo_status status = velmo_get_song_end(player, &end);
    Text t = {malloc(128), 0, 128};
    if (status != VELMO_OK) return errorJson(&t, status);
    static const char *const sources[] = {"stated", "loop", "silence", "default", "given"};
    putText(&t, "{\"lengthMs\":");
    putNumber(&t, end.length_ms);
    putText(&t, ",\"fadeMs\":");
    putNumber(&t, end.fade_ms);
    putText(&t, ",\"source\":");
    putString(&t, end.source <= VELMO_LENGTH_GIVEN ? sources[end.source] : "");
    putText(&t, ",\"ended\":");
    putText(&t, end.ended ? "true" : "false");
    putText(&t, "}");
    return t.data;
}

static void putDouble(Text *t, double v, int decimals) {
    char b[48];
    snprintf(b, sizeof b, "%.*f", decimals, v);
    putText(t, b);
}

/* The note nearest to hz as JSON ({"name":"A4","midi":69,"octave":4,
 * "cents":0.0}), or {"error":...} outside the library's range. */
char *vw_note_json(double hz) {
    velmo_note note;
    velmo_status status = velmo_note_of(hz, &note);
    Text t = {malloc(96), 0, 96};
    if (status != VELMO_OK) return errorJson(&t, status);
    putText(&t, "{\"name\":");
    putString(&t, note.name);
    putText(&t, ",\"midi\":");
    putNumber(&t, note.midi);
    putText(&t, ",\"octave\":");
    putNumber(&t, note.octave);
    putText(&t, ",\"cents\":");
    putDouble(&t, note.cents, 2);
    putText(&t, "}");
    return t.data;
}

/* One voice of a period record: [sound, hz, volume, note, cents], sound
 * being "tone" (distortions 5 and 7), "noise" (the other distortions),
 * "volume" (volume only) or "silent" (volume 0, the low channel of a joined
 * pair, a tone too high to sound); hz, note and cents as the library gives
 * them for tones and noises, else 0, null and 0. */
static void putVoice(Text *t, const uint8_t *regs, int channel) {
    velmo_channel c;
    const char *sound = "silent";
    if (velmo_channel_state(regs, channel, VELMO_CLOCK_PAL, &c) == VELMO_OK && c.volume > 0) {
        if (c.kind == VELMO_CHANNEL_VOLUME_ONLY) sound = "volume";
        else if (c.kind == VELMO_CHANNEL_TONE) sound = c.distortion == 5 || c.distortion == 7 ? "tone" : "noise";
    } else {
        c.volume = 0;
    }
    int pitched = sound[0] == 't' || sound[0] == 'n';
    velmo_note note;
    if (pitched && velmo_note_of(c.hz, &note) != VELMO_OK) pitched = 0;
    putText(t, "[");
    putString(t, sound);
    putText(t, ",");
    putDouble(t, pitched ? c.hz : 0, 3);
    putText(t, ",");
    putNumber(t, c.volume);
    putText(t, ",");
    putString(t, pitched ? note.name : NULL);
    putText(t, ",");
    putDouble(t, pitched ? note.cents : 0, 1);
    putText(t, "]");
}

/* The period records the player made since the last call (it observes from
 * velmo_observe_start on), oldest first, as a JSON array: each
 * {"end":frame,"frames":length,"player":share,"main":share,"voices":[...]}:
 * the output frame of the song at which the period ends, its length in
 * output frames, the share of its processor cycles that the player routine
 * and the main program executed, and each voice (putVoice). */
char *vw_periods_json(velmo_player *player) {
    enum { BATCH = 64 };
    velmo_period periods[BATCH];
    const int voices = velmo_voice_count(player);
    Text t = {malloc(4096), 0, 4096};
    putText(&t, "[");
    int first = 1;
    for (size_t got; (got = velmo_observe_periods(player, periods, BATCH)) > 0;) {
        for (size_t i = 0; i < got; ++i) {
            const velmo_period *p = &periods[i];
            const double processor = p->processor_cycles ? (double)p->processor_cycles : 1;
            putText(&t, first ? "{\"end\":" : ",{\"end\":");
            first = 0;
            putNumber(&t, p->end_frame);
            putText(&t, ",\"frames\":");
            putDouble(&t, p->cycles * 44100.0 / VELMO_PAL_CLOCK_HZ, 2);
            putText(&t, ",\"player\":");
            putDouble(&t, p->player_cycles / processor, 4);
            putText(&t, ",\"main\":");
            putDouble(&t, p->main_cycles / processor, 4);
            putText(&t, ",\"voices\":[");
            for (int v = 0; v < voices; ++v) {
                if (v) putText(&t, ",");
                putVoice(&t, p->regs[v / 4], v % 4);
            }
            putText(&t, "]}");
        }
    }
    putText(&t, "]");
    return t.data;
}
