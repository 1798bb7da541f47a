/*
 * Velmo: Atari 8-bit QEM tunes, played by running each tune's own 6502 code on
 * an emulated 6502 with one or two emulated POKEY sound chips.
 *
 * Output is 44100 Hz, 16-bit signed, interleaved stereo PCM in the host's byte
 * order: a mono tune gives the same sample on both channels, a stereo tune the
 * first chip on the left and the second on the right.
 *
 * A velmo_player is one emulated machine with one tune in it. Opening a tune
 * starts its default song and then song 0, so that every client hears for song
 * N exactly what the media-player plug-in gives after opening the file and
 * seeking to song N: open, velmo_select_song(N), velmo_render.
 *
 * Threads: different players may be used from different threads at the same
 * time; the library keeps no global state. One player must be used from one
 * thread at a time. Every entry checks its arguments: a NULL player, buffer or
 * data pointer gives an error result, never a crash.
 *
 * Memory: a player holds about 1.2 MiB. Nothing returned by the library needs
 * to be freed except players (velmo_close) and infos read without a player
 * (velmo_free_info).
 */
#ifndef VELMO_VELMO_H
#define VELMO_VELMO_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VELMO_API
#elif defined(__GNUC__)
#define VELMO_API __attribute__((visibility("default")))
#else
#define VELMO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VELMO_VERSION_MAJOR 1
#define VELMO_VERSION_MINOR 1
#define VELMO_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH, as velmo_version() returns it. */
#define VELMO_VERSION (VELMO_VERSION_MAJOR * 10000 + VELMO_VERSION_MINOR * 100 + VELMO_VERSION_PATCH)

/* The version of the library actually linked, as VELMO_VERSION counts. */
VELMO_API int velmo_version(void);

typedef enum velmo_status {
    VELMO_OK = 0,
    VELMO_ERROR_ARGUMENT,        /* "invalid argument" (a NULL pointer, a bad value) */
    VELMO_ERROR_MEMORY,          /* "out of memory" */
    VELMO_ERROR_NO_FILE_NAME,    /* "no file name" */
    VELMO_ERROR_CANNOT_OPEN,     /* "cannot open file" */
    VELMO_ERROR_NOT_QEM,         /* "first line must be QEM" */
    VELMO_ERROR_NO_TYPE,         /* "no usable TYPE line" */
    /* The tune loads but its type lacks a routine address it needs. */
    VELMO_ERROR_B_NEEDS_INIT,    /* "TYPE B needs INIT" */
    VELMO_ERROR_B_NEEDS_PLAYER,  /* "TYPE B needs PLAYER" */
    VELMO_ERROR_B_NEEDS_BOTH,    /* "TYPE B needs INIT and PLAYER" */
    VELMO_ERROR_C_NEEDS_PLAYER,  /* "TYPE C needs PLAYER" */
    VELMO_ERROR_C_NEEDS_MUSIC,   /* "TYPE C needs MUSIC" */
    VELMO_ERROR_C_NEEDS_BOTH,    /* "TYPE C needs PLAYER and MUSIC" */
    VELMO_ERROR_D_NEEDS_INIT,    /* "TYPE D needs INIT" */
    VELMO_ERROR_D_NEEDS_PLAYER,  /* "TYPE D needs PLAYER" */
    VELMO_ERROR_D_NEEDS_BOTH,    /* "TYPE D needs INIT and PLAYER" */
    VELMO_ERROR_S_NEEDS_INIT,    /* "TYPE S needs INIT" */
    VELMO_ERROR_S_NEEDS_PLAYER,  /* "TYPE S needs PLAYER" */
    VELMO_ERROR_S_NEEDS_BOTH,    /* "TYPE S needs INIT and PLAYER" */
    VELMO_ERROR_NO_SONG,         /* "no such song" */
    VELMO_ERROR_NO_TUNE          /* "no tune loaded" */
} velmo_status;

/* A short English phrase for a status, never NULL ("unknown status" for a
 * value not listed above). The texts are static. */
VELMO_API const char *velmo_status_text(velmo_status status);

/* One header line the loader does not turn into a value, split at its first
 * space: "NAME My tune" gives key "NAME" and value "My tune"; a line without a
 * space has the whole line as key and "" as value. Bytes as the file gives
 * them (often Latin-1 or UTF-8). */
typedef struct velmo_tag {
    const char *key;
    const char *value;
} velmo_tag;

typedef struct velmo_info {
    char type;               /* 'B', 'C', 'D' or 'S' */
    int32_t player_address;  /* PLAYER, or -1 when the header has none */
    int32_t music_address;   /* MUSIC, or -1 */
    int32_t init_address;    /* INIT, or -1 */
    int32_t fastplay;        /* FASTPLAY in scanlines per player call, or -1 */
    int stereo;              /* 1 for two chips */
    int32_t songs;           /* number of songs, at least 1 */
    int songs_stated;        /* 1 when the header has a usable SONGS line (1 to 65535) */
    int32_t default_song;    /* the song the tune starts with, counted from 0 */
    int32_t defsong;         /* the DEFSONG value the header gives (1 to 65535), or -1 */
    int32_t time_seconds;    /* the stated playing time (TIME line), or -1 */
    size_t tag_count;
    const velmo_tag *tags;   /* tag_count entries, in file order */
    const char *info_text;   /* the loader's information text, lines ended by "\n" */
    velmo_status problem;    /* VELMO_OK, or why the tune cannot start */
} velmo_info;

typedef struct velmo_player velmo_player;

/* Opens a tune from bytes in memory (the bytes are copied; the caller may free
 * them at once) or from a file. Returns NULL on failure, with the reason in
 * *status when status is not NULL: a file that is not a QEM tune, has no
 * usable TYPE line, or cannot start (VELMO_ERROR_B_NEEDS_INIT, ...). On
 * success *status is VELMO_OK, the default song has started and then song 0. */
VELMO_API velmo_player *velmo_open_memory(const void *data, size_t size, velmo_status *status);
VELMO_API velmo_player *velmo_open_file(const char *path, velmo_status *status);

/* A player with no tune: it renders nothing until a load succeeds. */
VELMO_API velmo_player *velmo_create(void);

/* Loads another tune into an existing player, as a machine that is reset and
 * given a new program: memory, processor and chip registers start afresh,
 * while the chips' output filters, their timer flags, the RANDOM generator and
 * the level the output holds run on from the previous tune. Returns VELMO_OK
 * when the tune's song 0 is playing. A tune that parses but cannot start stays
 * loaded (velmo_get_info describes it, with the reason in its problem) and
 * renders nothing; after any other failure the player holds no tune. A NULL
 * player, or NULL data with a size above 0, is VELMO_ERROR_ARGUMENT and changes
 * nothing. */
VELMO_API velmo_status velmo_load_memory(velmo_player *player, const void *data, size_t size);
VELMO_API velmo_status velmo_load_file(velmo_player *player, const char *path);

/* Frees the player; NULL is allowed. */
VELMO_API void velmo_close(velmo_player *player);

/* What the loaded tune's header says. The record stays valid until the next
 * load into the player or its close. NULL for a NULL player or one without a
 * tune. */
VELMO_API const velmo_info *velmo_get_info(const velmo_player *player);

/* Reads a tune's header without a player (no machine is built and no code
 * runs). NULL with *status set for a file that is not a QEM tune or has no
 * usable TYPE line; a tune that cannot start is described, with the reason in
 * its problem. Free the result with velmo_free_info. */
VELMO_API velmo_info *velmo_read_info_memory(const void *data, size_t size, velmo_status *status);
VELMO_API velmo_info *velmo_read_info_file(const char *path, velmo_status *status);
VELMO_API void velmo_free_info(velmo_info *info);

/* Starts song `song` (counted from 0) from its beginning. A song outside 0 to
 * songs - 1 gives VELMO_ERROR_NO_SONG and changes nothing. */
VELMO_API velmo_status velmo_select_song(velmo_player *player, int song);

/* The song last started, counted from 0; -1 for a NULL player or no tune. */
VELMO_API int velmo_current_song(const velmo_player *player);

/* Renders `frames` stereo frames (2 x int16 each) into the buffer and returns
 * the number written: all of them, since a song has no end of its own. Returns
 * 0 and writes nothing for a NULL player or buffer, zero frames, or a player
 * whose tune cannot play. The work is done in parts of 735 frames, as the
 * media-player plug-in does, so a request of N frames gives what the plug-in
 * gives for a block of 4 x N bytes. */
VELMO_API size_t velmo_render(velmo_player *player, int16_t *interleaved_stereo, size_t frames);

/* ==== Voices and output ===================================================
 *
 * Voices. A tune has 4 voices, the channels 1 to 4 of its chip, or 8 when it
 * is stereo: voices 0 to 3 are channels 1 to 4 of the first chip (heard on
 * the left), voices 4 to 7 channels 1 to 4 of the second (heard on the
 * right). Voices count from 0 here, as songs do.
 *
 * A voice mask has bit v set for each voice the mix hears. A muted voice is
 * left out of the mix and only of the mix: its counter, its output, the
 * high-pass latch it clocks and every register effect run on unchanged, so
 * unmuting it later gives what it would have given all along. With every
 * voice on (the default, VELMO_ALL_VOICES) the output is what it always was,
 * byte for byte. The mask belongs to the player: loads and song changes keep
 * it; bits 4 to 7 have no effect on a mono tune.
 *
 * Per-voice output (velmo_render_voices) gives, besides the mix, one buffer
 * per voice. Each holds stereo frames laid out as the mix: for a mono tune
 * the voice's own sample on both channels; for a stereo tune the voice's own
 * sample on its chip's side and, on the other side, what the other chip
 * gives with all its voices muted, the silent level -16384. Each voice has
 * its own output filter, since the filter's truncation to 16 bits is not
 * linear, so a voice's buffer is exactly what a render with only that voice
 * on gives (velmo_set_voice_mask(player, 1u << v)), for a player that has
 * rendered with per-voice output since it was created, whatever its own
 * voice mask. Voice filters move only in per-voice renders; frames that were
 * already mixed when per-voice output was asked for (at most one player
 * period, left from a plain render) hold the silent level in the voice
 * buffers.
 *
 * Output rate. 44100 Hz unless velmo_set_output_rate chooses another, from
 * VELMO_MIN_OUTPUT_RATE to VELMO_MAX_OUTPUT_RATE. The engine always runs at
 * 44100 Hz; another rate is reached through a resampler of very high
 * quality (libsoxr), one per stream (the mix, each voice), and every render
 * entry delivers frames at that rate. At 44100 Hz no resampler is involved.
 * A song change, a load, a seek or a rate change starts the resamplers
 * afresh: no sample from before reaches the output after it. The frames the
 * resampler had taken in but not yet given out then are dropped (a few
 * milliseconds).
 *
 * Float output: the same samples divided by 32768 (16-bit output is the
 * float output times 32768, rounded to the nearest integer and clipped). */

#define VELMO_MAX_VOICES 8
#define VELMO_ALL_VOICES 0xFFu
#define VELMO_MIN_OUTPUT_RATE 8000
#define VELMO_MAX_OUTPUT_RATE 192000

/* 4 for a mono tune, 8 for a stereo one; 0 for a NULL player or one without
 * a tune. */
VELMO_API int velmo_voice_count(const velmo_player *player);

/* Sets the voice mask (bits 0 to 7); it applies from the next render on. A
 * mask with a bit above bit 7 set, or a NULL player, is
 * VELMO_ERROR_ARGUMENT and changes nothing. */
VELMO_API velmo_status velmo_set_voice_mask(velmo_player *player, uint32_t mask);

/* The voice mask; 0 for a NULL player. */
VELMO_API uint32_t velmo_get_voice_mask(const velmo_player *player);

/* As velmo_render, and fills voices[v] (when not NULL) with `frames` stereo
 * frames of voice v's own output, for v below velmo_voice_count. A NULL
 * voices array renders the mix alone. Returns the frames written to each
 * buffer; 0 as velmo_render does, or when the per-voice rings (4 MiB, made
 * at the first call) cannot be allocated. */
VELMO_API size_t velmo_render_voices(velmo_player *player, int16_t *interleaved_stereo,
                                     int16_t *const voices[VELMO_MAX_VOICES], size_t frames);

/* Sets the rate of every render entry's output, in Hz: VELMO_MIN_OUTPUT_RATE
 * to VELMO_MAX_OUTPUT_RATE. Another value, a NULL player, or a build without
 * the resampler and a rate other than 44100, gives VELMO_ERROR_ARGUMENT and
 * changes nothing. Setting the rate in force changes nothing either. */
VELMO_API velmo_status velmo_set_output_rate(velmo_player *player, int hz);

/* The output rate in Hz; 0 for a NULL player. */
VELMO_API int velmo_get_output_rate(const velmo_player *player);

/* As velmo_render, as floats (a sample of 1.0 is 32768). */
VELMO_API size_t velmo_render_float(velmo_player *player, float *interleaved_stereo, size_t frames);

/* ==== end of Voices and output ============================================ */

#ifdef __cplusplus
}
#endif

#endif
