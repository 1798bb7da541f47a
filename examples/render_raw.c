/* SPDX-License-Identifier: MIT */
/*
 * render_raw: renders ten seconds of a QEM tune as raw PCM.
 *
 *   render_raw [-o OUTPUT] TUNE [SONG]
 *
 * SONG counts from 0; without it the song the tune plays after opening is
 * rendered (song 0). The PCM goes to OUTPUT, or to standard output when no
 * OUTPUT or "-" is given: 44100 Hz, 16-bit signed, interleaved stereo, in
 * the host's byte order (s16le on x86).
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <velmo/velmo.h>

enum { SAMPLE_RATE = 44100, SECONDS = 10 };

static int fail_status(const char *what, velmo_status status)
{
    fprintf(stderr, "render_raw: %s: %s\n", what, velmo_status_text(status));
    return 1;
}

int main(int argc, char **argv)
{
    const char *out_name = "-";
    int arg = 1;
    if (argc > 2 && strcmp(argv[1], "-o") == 0) {
        out_name = argv[2];
        arg = 3;
    }
    if (argc - arg < 1 || argc - arg > 2) {
        fprintf(stderr, "usage: %s [-o OUTPUT] TUNE [SONG]\n", argv[0]);
        return 2;
    }
    const char *tune = argv[arg];
    long song = -1;
    if (argc - arg == 2) {
        const char *text = argv[arg + 1];
        char *end;
        errno = 0;
        song = strtol(text, &end, 10);
        if (errno != 0 || end == text || *end != '\0' || song < 0 || song > 0x7fffffffL) {
            fprintf(stderr, "render_raw: song must be a number from 0: %s\n", text);
            return 2;
        }
    }

    /* The header this program was compiled with and the library it runs with
     * must agree on the major version. */
    if (velmo_version() / 10000 != VELMO_VERSION_MAJOR) {
        fprintf(stderr, "render_raw: built for velmo %d.x, running with %d\n", VELMO_VERSION_MAJOR,
                velmo_version() / 10000);
        return 1;
    }

    velmo_status status;
    velmo_player *player = velmo_open_file(tune, &status);
    if (player == NULL) return fail_status(tune, status);

    int result = 1;
    FILE *out = NULL;
    /* One second per call: 44100 frames, a whole number of the library's
     * 735-frame parts. */
    const size_t block = SAMPLE_RATE;
    int16_t *pcm = malloc(block * 2 * sizeof *pcm);
    if (pcm == NULL) {
        fail_status("buffer", VELMO_ERROR_MEMORY);
        goto done;
    }
    if (song >= 0 && (status = velmo_select_song(player, (int)song)) != VELMO_OK) {
        fprintf(stderr, "render_raw: song %ld of %s: %s\n", song, tune, velmo_status_text(status));
        goto done;
    }

    out = strcmp(out_name, "-") == 0 ? stdout : fopen(out_name, "wb");
    if (out == NULL) {
        fprintf(stderr, "render_raw: cannot write %s: %s\n", out_name, strerror(errno));
        goto done;
    }
    for (int second = 0; second < SECONDS; ++second) {
        size_t got = velmo_render(player, pcm, block);
        if (got != block) {
            fprintf(stderr, "render_raw: rendered %zu of %zu frames\n", got, block);
            goto done;
        }
        if (fwrite(pcm, 2 * sizeof *pcm, block, out) != block) {
            fprintf(stderr, "render_raw: writing %s: %s\n", out_name, strerror(errno));
            goto done;
        }
    }
    result = 0;

done:
    if (out != NULL && (out == stdout ? fflush(out) : fclose(out)) != 0 && result == 0) {
        fprintf(stderr, "render_raw: writing %s: %s\n", out_name, strerror(errno));
        result = 1;
    }
    free(pcm);
    velmo_close(player);
    return result;
}
