/* SPDX-License-Identifier: MIT */
/* The library's own verdict on tune files, as the hostile-input tests hold
 * each host to it: the file's bytes through velmo_open_memory and, when that
 * opens, the song a host starts (song 0 or the tune's default song) through
 * velmo_play_song with its end.
 *
 *   hostile_verdict FILE...
 *
 * One line a file, fields separated by tabs:
 *   FILE  ok  SONGS  DEFAULT_SONG  SONG0_LENGTH_MS  DEFAULT_LENGTH_MS  STEREO
 *   FILE  rejected  STATUS_TEXT
 * A length of -1 is a song with no end; a song that would not start has
 * "!" and the status text in place of its length. */
#include <stdio.h>
#include <stdlib.h>

#include <velmo/velmo.h>

/* The whole file, or NULL (errno says why). */
static unsigned char* readAll(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    size_t room = 4096, used = 0;
    unsigned char* data = malloc(room);
    for (size_t got; data && (got = fread(data + used, 1, room - used, f)) > 0;) {
        used += got;
        if (used == room) {
            unsigned char* grown = realloc(data, room *= 2);
            if (!grown) free(data);
            data = grown;
        }
    }
    fclose(f);
    *size = used;
    return data;
}

/* The length velmo_play_song gives SONG in a fresh player, printed as a field. */
static void printLength(const unsigned char* data, size_t size, int song) {
    velmo_status status = VELMO_OK;
    velmo_player* player = velmo_open_memory(data, size, &status);
    velmo_song_end end;
    if (player && (status = velmo_play_song(player, song, NULL)) == VELMO_OK &&
        (status = velmo_get_song_end(player, &end)) == VELMO_OK)
        printf("\t%lld", (long long)end.length_ms);
    else
        printf("\t!%s", velmo_status_text(status));
    velmo_close(player);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: hostile_verdict FILE...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        size_t size = 0;
        unsigned char* data = readAll(argv[i], &size);
        if (!data) {
            perror(argv[i]);
            return 1;
        }
        velmo_status status = VELMO_OK;
        velmo_player* player = velmo_open_memory(data, size, &status);
        if (!player) {
            printf("%s\trejected\t%s\n", argv[i], velmo_status_text(status));
        } else {
            const velmo_info* info = velmo_get_info(player);
            printf("%s\tok\t%d\t%d", argv[i], (int)info->songs, (int)info->default_song);
            const int stereo = info->stereo;
            const int default_song = info->default_song;
            velmo_close(player);
            printLength(data, size, 0);
            printLength(data, size, default_song);
            printf("\t%d\n", stereo);
        }
        free(data);
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
