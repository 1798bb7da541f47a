/* SPDX-License-Identifier: MIT */
/*
 * two_threads: renders two QEM tunes at the same time, each on its own thread
 * with its own player, ten seconds of each to its own raw PCM file.
 *
 *   two_threads TUNE_A OUTPUT_A TUNE_B OUTPUT_B
 *
 * Players share nothing, so this needs no locking: each thread owns its
 * player from open to close. The output of each is the same as rendering
 * that tune alone (render_raw TUNE).
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <velmo/velmo.h>

enum { SAMPLE_RATE = 44100, SECONDS = 10 };

struct job {
    const char *tune;
    const char *output;
    pthread_barrier_t *start;  /* both players are open before either renders */
    char error[256];           /* empty when the job succeeded */
};

static void *render_job(void *arg)
{
    struct job *job = arg;
    velmo_status status;
    velmo_player *player = velmo_open_file(job->tune, &status);
    /* Wait for the other thread even when this open failed, so it is not
     * left waiting. */
    pthread_barrier_wait(job->start);
    if (player == NULL) {
        snprintf(job->error, sizeof job->error, "%s: %s", job->tune, velmo_status_text(status));
        return NULL;
    }

    const size_t block = SAMPLE_RATE;  /* one second, a whole number of 735-frame parts */
    int16_t *pcm = malloc(block * 2 * sizeof *pcm);
    FILE *out = fopen(job->output, "wb");
    if (pcm == NULL) {
        snprintf(job->error, sizeof job->error, "%s", velmo_status_text(VELMO_ERROR_MEMORY));
    } else if (out == NULL) {
        snprintf(job->error, sizeof job->error, "cannot write %s: %s", job->output, strerror(errno));
    } else {
        for (int second = 0; second < SECONDS && job->error[0] == '\0'; ++second) {
            size_t got = velmo_render(player, pcm, block);
            if (got != block)
                snprintf(job->error, sizeof job->error, "%s: rendered %zu of %zu frames", job->tune, got, block);
            else if (fwrite(pcm, 2 * sizeof *pcm, block, out) != block)
                snprintf(job->error, sizeof job->error, "writing %s: %s", job->output, strerror(errno));
        }
    }
    if (out != NULL && fclose(out) != 0 && job->error[0] == '\0')
        snprintf(job->error, sizeof job->error, "writing %s: %s", job->output, strerror(errno));
    free(pcm);
    velmo_close(player);
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s TUNE_A OUTPUT_A TUNE_B OUTPUT_B\n", argv[0]);
        return 2;
    }
    pthread_barrier_t start;
    int err = pthread_barrier_init(&start, NULL, 2);
    if (err != 0) {
        fprintf(stderr, "two_threads: pthread_barrier_init: %s\n", strerror(err));
        return 1;
    }
    struct job jobs[2] = {
        {argv[1], argv[2], &start, ""},
        {argv[3], argv[4], &start, ""},
    };
    pthread_t threads[2];
    for (int i = 0; i < 2; ++i) {
        err = pthread_create(&threads[i], NULL, render_job, &jobs[i]);
        if (err != 0) {
            /* The first thread would wait at the barrier forever. */
            fprintf(stderr, "two_threads: pthread_create: %s\n", strerror(err));
            return 1;
        }
    }
    int result = 0;
    for (int i = 0; i < 2; ++i) {
        err = pthread_join(threads[i], NULL);
        if (err != 0) {
            fprintf(stderr, "two_threads: pthread_join: %s\n", strerror(err));
            result = 1;
        } else if (jobs[i].error[0] != '\0') {
            fprintf(stderr, "two_threads: %s\n", jobs[i].error);
            result = 1;
        }
    }
    pthread_barrier_destroy(&start);
    return result;
}
