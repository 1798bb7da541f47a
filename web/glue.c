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

/* The end of the song being played as JSON: where it ends (-1: no end), its
 * fade, where the length came from and whether the output reached it. */
char *vw_song_end_json(velmo_player *player) {
    velmo_song_end end;
    velmo_status status = velmo_get_song_end(player, &end);
    Text t = {malloc(128), 0, 128};
    if (status != VELMO_OK) {
        putText(&t, "{\"error\":");
        putString(&t, velmo_status_text(status));
        putText(&t, "}");
        return t.data;
    }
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
