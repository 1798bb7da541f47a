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

/* A JSON string; bytes from 0x80 on pass as they are (the page decodes them
 * as UTF-8 when valid, else as Latin-1). */
static void putString(Text *t, const char *s) {
    put(t, "\"", 1);
    for (; s && *s; ++s) {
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
 * lengths, voices, tags and problem; NULL without a tune. */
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
    putText(&t, ",\"timeSeconds\":");
    putNumber(&t, info->time_seconds);
    putText(&t, ",\"statedMs\":[");
    for (int32_t s = 0; s < info->songs; ++s) {
        if (s) putText(&t, ",");
        putNumber(&t, info->stated_ms ? info->stated_ms[s] : -1);
    }
    putText(&t, "],\"tags\":[");
    for (size_t i = 0; i < info->tag_count; ++i) {
        if (i) putText(&t, ",");
        putText(&t, "[");
        putString(&t, info->tags[i].key);
        putText(&t, ",");
        putString(&t, info->tags[i].value);
        putText(&t, "]");
    }
    putText(&t, "],\"problem\":");
    putString(&t, info->problem == VELMO_OK ? "" : velmo_status_text(info->problem));
    putText(&t, "}");
    return t.data;
}

/* The default length of a song as JSON: length, fade and where it came from. */
char *vw_song_length_json(velmo_player *player, int song) {
    velmo_length length;
    velmo_status status = velmo_song_length(player, song, NULL, &length);
    Text t = {malloc(128), 0, 128};
    if (status != VELMO_OK) {
        putText(&t, "{\"error\":");
        putString(&t, velmo_status_text(status));
        putText(&t, "}");
        return t.data;
    }
    static const char *const sources[] = {"stated", "loop", "silence", "default"};
    putText(&t, "{\"lengthMs\":");
    putNumber(&t, length.length_ms);
    putText(&t, ",\"fadeMs\":");
    putNumber(&t, length.fade_ms);
    putText(&t, ",\"source\":");
    putString(&t, length.source <= VELMO_LENGTH_DEFAULT ? sources[length.source] : "");
    putText(&t, "}");
    return t.data;
}

/* The linear fade-out of a song's last fadeFrames of totalFrames, on
 * `frames` stereo frames starting at frame `first` of the song: the gain
 * falls from 1 where the fade starts to 1 / fadeFrames on the last frame,
 * each sample truncated toward zero, as the command-line tool writes it. */
void vw_fade(int16_t *pcm, int frames, double first, double totalFrames, double fadeFrames) {
    if (fadeFrames <= 0) return;
    long long from = (long long)(totalFrames - fadeFrames - first);
    if (from < 0) from = 0;
    for (long long i = from; i < frames; ++i) {
        double gain = (totalFrames - (first + (double)i)) / fadeFrames;
        pcm[2 * i] = (int16_t)(pcm[2 * i] * gain);
        pcm[2 * i + 1] = (int16_t)(pcm[2 * i + 1] * gain);
    }
}
