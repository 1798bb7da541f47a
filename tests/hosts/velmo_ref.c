/* SPDX-License-Identifier: MIT */
/* The library's own output for a song, as the hosts' tests compare it with
 * what a host delivers: the song started with velmo_play_song in a player of
 * its own, rendered in blocks of 0.1 s until a render comes back short.
 *
 *   velmo_ref FILE SONG|all [--loops=N] [--exact] [--rate=HZ] [--float] [--frames=N] [--end]
 *
 * SONG counts from 0; all plays every song in turn, each in a fresh player.
 * --loops: -1 endless (then --frames bounds the output), 0 the library's
 * length, N passes of the loop. The click-free output stage unless --exact.
 * Raw interleaved stereo PCM (S16 or, with --float, F32, in the host's byte
 * order) goes to standard output; with --end, instead, the song's end as the
 * library gives it: "LENGTH_MS FADE_MS" (LENGTH_MS -1 for no end). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <velmo/velmo.h>

#define BLOCK 4410

static int fail(const char* what, velmo_status status) {
    fprintf(stderr, "velmo_ref: %s: %s\n", what, velmo_status_text(status));
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: velmo_ref FILE SONG|all [--loops=N] [--exact] [--rate=HZ] [--float] [--frames=N] [--end]\n");
        return 2;
    }
    int loops = 0, exact = 0, rate = 44100, is_float = 0, end_only = 0;
    long long frames_left = -1;
    for (int i = 3; i < argc; ++i) {
        if (strncmp(argv[i], "--loops=", 8) == 0) loops = atoi(argv[i] + 8);
        else if (strcmp(argv[i], "--exact") == 0) exact = 1;
        else if (strncmp(argv[i], "--rate=", 7) == 0) rate = atoi(argv[i] + 7);
        else if (strcmp(argv[i], "--float") == 0) is_float = 1;
        else if (strcmp(argv[i], "--end") == 0) end_only = 1;
        else if (strncmp(argv[i], "--frames=", 9) == 0) frames_left = atoll(argv[i] + 9);
        else return fail(argv[i], VELMO_ERROR_ARGUMENT);
    }
    const int all = strcmp(argv[2], "all") == 0;
    int song = all ? 0 : atoi(argv[2]);
    static int16_t pcm[2 * BLOCK];
    static float pcm_float[2 * BLOCK];
    for (;;) {
        velmo_status status = VELMO_OK;
        velmo_player* player = velmo_open_file(argv[1], &status);
        if (!player) return fail(argv[1], status);
        const int songs = velmo_get_info(player)->songs;
        velmo_play_options options = {0};
        options.length_ms = loops < 0 ? VELMO_ENDLESS : 0;
        options.length.loops = loops > 0 ? loops : 0;
        if ((status = velmo_set_output_rate(player, rate)) != VELMO_OK ||
            (status = velmo_set_output_stage(player, exact ? VELMO_STAGE_EXACT : VELMO_STAGE_CLICK_FREE)) != VELMO_OK ||
            (status = velmo_play_song(player, song, &options)) != VELMO_OK)
            return fail("starting the song", status);
        if (end_only) {
            velmo_song_end end;
            if ((status = velmo_get_song_end(player, &end)) != VELMO_OK) return fail("the song's end", status);
            printf("%lld %lld\n", (long long)end.length_ms, (long long)end.fade_ms);
            velmo_close(player);
            if (!all || ++song >= songs) break;
            continue;
        }
        size_t got;
        do {
            size_t want = BLOCK;
            if (frames_left >= 0 && (long long)want > frames_left) want = (size_t)frames_left;
            if (want == 0) break;
            got = is_float ? velmo_render_float(player, pcm_float, want) : velmo_render(player, pcm, want);
            if (is_float) fwrite(pcm_float, 2 * sizeof(float), got, stdout);
            else fwrite(pcm, 2 * sizeof(int16_t), got, stdout);
            if (frames_left >= 0) frames_left -= (long long)got;
        } while (got == BLOCK);
        velmo_close(player);
        if (!all || ++song >= songs) break;
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
