/* SPDX-License-Identifier: MIT */
/* The library's own output for one song, as the VLC module should play it:
 * velmo_play_song with the library's length and fade, in the click-free or
 * the exact stage, optionally after velmo_seek, rendered until the library
 * returns fewer frames than asked. Raw s16 stereo at 44100 Hz to stdout.
 * With --info instead: the tags and each song's length (ms), as the module
 * should report them, one "key value" line each.
 * Usage: vlc_reference FILE SONG clickfree|exact [SEEK_MS]
 *        vlc_reference FILE --info */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <velmo/velmo.h>

static int print_info(velmo_player *player) {
    const velmo_info *info = velmo_get_info(player);
    printf("songs %d\n", (int)info->songs);
    if (info->title) printf("title %s\n", info->title);
    if (info->author) printf("artist %s\n", info->author);
    if (info->date) printf("date %s\n", info->date);
    for (int song = 0; song < info->songs; ++song) {
        velmo_length length;
        if (velmo_song_length(player, song, NULL, &length) != VELMO_OK) return 1;
        printf("length %d %lld\n", song, (long long)length.length_ms);
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[2], "--info") == 0) {
        velmo_player *player = velmo_open_file(argv[1], NULL);
        const int failed = !player || print_info(player);
        velmo_close(player);
        return failed;
    }
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: vlc_reference FILE SONG clickfree|exact [SEEK_MS]\n");
        return 2;
    }
    velmo_status status = VELMO_OK;
    velmo_player *player = velmo_open_file(argv[1], &status);
    if (!player) {
        fprintf(stderr, "%s: %s\n", argv[1], velmo_status_text(status));
        return 1;
    }
    const velmo_output_stage stage = strcmp(argv[3], "exact") == 0 ? VELMO_STAGE_EXACT : VELMO_STAGE_CLICK_FREE;
    if (velmo_set_output_stage(player, stage) != VELMO_OK ||
        (status = velmo_play_song(player, atoi(argv[2]), NULL)) != VELMO_OK ||
        (argc == 5 && (status = velmo_seek(player, atoll(argv[4]))) != VELMO_OK)) {
        fprintf(stderr, "%s: %s\n", argv[1], velmo_status_text(status));
        velmo_close(player);
        return 1;
    }
    enum { kFrames = 4410 };
    static int16_t pcm[2 * kFrames];
    size_t got;
    do {
        got = velmo_render(player, pcm, kFrames);
        fwrite(pcm, 4, got, stdout);
    } while (got == kFrames);
    velmo_close(player);
    return fflush(stdout) == 0 ? 0 : 1;
}
