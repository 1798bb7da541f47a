/* SPDX-License-Identifier: MIT */
/* pcm_reference: a song's PCM straight from the library, on standard output,
 * for the Python package's tests to compare with.
 *
 *   pcm_reference TUNE SONG STAGE FORMAT BLOCK MASK
 *
 * Opens TUNE, chooses the output stage (exact or click-free), sets the voice
 * mask, starts SONG (-1: the tune's default song) with velmo_play_song(...,
 * NULL), the library's length and fade, and renders to the song's end in
 * calls of BLOCK frames, as 16-bit (s16) or float (f32) interleaved stereo. Exit status 0 on success, 1 on a failure
 * (named on standard error). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <velmo/velmo.h>

static int fail(const char *what, velmo_status status) {
    fprintf(stderr, "pcm_reference: %s: %s\n", what, velmo_status_text(status));
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: pcm_reference TUNE SONG exact|click-free s16|f32 BLOCK MASK\n");
        return 2;
    }
    int song = atoi(argv[2]);
    int exact = strcmp(argv[3], "exact") == 0;
    int f32 = strcmp(argv[4], "f32") == 0;
    size_t block = (size_t)strtoul(argv[5], NULL, 0);
    uint32_t mask = (uint32_t)strtoul(argv[6], NULL, 0);
    if (block == 0) return 2;

    velmo_status status = VELMO_OK;
    velmo_player *player = velmo_open_file(argv[1], &status);
    if (!player) return fail(argv[1], status);
    if ((status = velmo_set_output_stage(player, exact ? VELMO_STAGE_EXACT : VELMO_STAGE_CLICK_FREE)) != VELMO_OK ||
        (status = velmo_set_voice_mask(player, mask)) != VELMO_OK ||
        (status = velmo_play_song(player, song, NULL)) != VELMO_OK) {
        velmo_close(player);
        return fail(argv[1], status);
    }

    size_t sample = f32 ? sizeof(float) : sizeof(int16_t);
    void *buffer = malloc(block * 2 * sample);
    if (!buffer) {
        velmo_close(player);
        return fail("buffer", VELMO_ERROR_MEMORY);
    }
    for (;;) {
        size_t done = f32 ? velmo_render_float(player, buffer, block) : velmo_render(player, buffer, block);
        if (done == 0) break;
        if (fwrite(buffer, 2 * sample, done, stdout) != done) break;
    }
    free(buffer);
    int ended = velmo_song_ended(player);
    velmo_close(player);
    if (!ended) {
        fprintf(stderr, "pcm_reference: the song did not reach its end\n");
        return 1;
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
