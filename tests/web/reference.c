/* SPDX-License-Identifier: MIT */
/* The native library's side of the browser tests: what the wasm engine in the
 * page must equal, from the same sources through the same C interface.
 *
 *   reference pcm FILE SONG STAGE MASK SEEK_MS FRAMES
 *       raw 16-bit stereo PCM on stdout: song SONG (from 0) in STAGE (exact or
 *       click-free) with voice mask MASK; FRAMES -1 plays the song with the
 *       library's end and fade (velmo_play_song) until the render stops,
 *       otherwise FRAMES frames of the song without an end (velmo_select_song),
 *       each after a seek to SEEK_MS when it is above 0.
 *   reference end FILE SONG
 *       the library's end for the song as JSON: {"length_ms":..,"fade_ms":..}
 *   reference periods FILE SONG FRAMES
 *       the player periods the library records over the song's first FRAMES
 *       frames (velmo_play_song, observation on), as the page's glue gives
 *       them to the page (vw_periods_json, web/glue.c): one JSON array
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <velmo/velmo.h>

/* The page's glue, built in natively (here, and wherever this program is
 * built): vw_periods_json gives the periods as the page gets them. */
#include "../../web/glue.c"

static int fail(const char *what, velmo_status status) {
    fprintf(stderr, "reference: %s: %s\n", what, velmo_status_text(status));
    return 1;
}

int main(int argc, char **argv) {
    int pcm = argc == 8 && strcmp(argv[1], "pcm") == 0;
    int periods = argc == 5 && strcmp(argv[1], "periods") == 0;
    if (!pcm && !periods && !(argc == 4 && strcmp(argv[1], "end") == 0)) {
        fprintf(stderr, "usage: reference pcm FILE SONG STAGE MASK SEEK_MS FRAMES | reference end FILE SONG | "
                        "reference periods FILE SONG FRAMES\n");
        return 2;
    }
    velmo_status status;
    velmo_player *player = velmo_open_file(argv[2], &status);
    if (!player) return fail(argv[2], status);
    int song = atoi(argv[3]);
    if (periods) {
        if ((status = velmo_play_song(player, song, NULL)) != VELMO_OK || (status = velmo_observe_start(player, NULL)) != VELMO_OK)
            return fail("observe", status);
        static int16_t block[2 * 735];
        printf("[");
        int any = 0;
        for (long long done = 0, frames = atoll(argv[4]); done < frames;) {
            size_t got = velmo_render(player, block, 735);
            done += (long long)got;
            char *json = vw_periods_json(player);
            if (!json) return fail("periods", VELMO_ERROR_MEMORY);
            /* Each batch is an array: its elements join the one printed. */
            size_t n = strlen(json);
            if (n > 2) printf("%s%.*s", any++ ? "," : "", (int)(n - 2), json + 1);
            free(json);
            if (got < 735) break;
        }
        printf("]\n");
        velmo_close(player);
        return fflush(stdout) == 0 ? 0 : 1;
    }
    if (!pcm) {
        velmo_song_end end;
        if ((status = velmo_play_song(player, song, NULL)) != VELMO_OK || (status = velmo_get_song_end(player, &end)) != VELMO_OK)
            return fail("song end", status);
        printf("{\"length_ms\":%lld,\"fade_ms\":%lld}\n", (long long)end.length_ms, (long long)end.fade_ms);
        velmo_close(player);
        return 0;
    }
    velmo_output_stage stage = strcmp(argv[4], "exact") == 0 ? VELMO_STAGE_EXACT : VELMO_STAGE_CLICK_FREE;
    long long seek = atoll(argv[6]), frames = atoll(argv[7]);
    if ((status = velmo_set_output_stage(player, stage)) != VELMO_OK) return fail("stage", status);
    if ((status = velmo_set_voice_mask(player, (uint32_t)strtoul(argv[5], NULL, 0))) != VELMO_OK) return fail("mask", status);
    status = frames < 0 ? velmo_play_song(player, song, NULL) : velmo_select_song(player, song);
    if (status != VELMO_OK) return fail("song", status);
    if (seek > 0 && (status = velmo_seek(player, seek)) != VELMO_OK) return fail("seek", status);
    /* Blocks of eight render parts, as the page's worker asks for them. */
    enum { BLOCK = 735 * 8 };
    static int16_t buffer[2 * BLOCK];
    for (long long done = 0; frames < 0 || done < frames;) {
        size_t ask = frames < 0 || frames - done > BLOCK ? BLOCK : (size_t)(frames - done);
        size_t got = velmo_render(player, buffer, ask);
        fwrite(buffer, 4, got, stdout);
        done += (long long)got;
        if (got < ask) break;
    }
    velmo_close(player);
    return fflush(stdout) == 0 ? 0 : 1;
}
