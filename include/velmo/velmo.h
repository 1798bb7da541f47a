/* SPDX-License-Identifier: MIT */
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
 * A new embedder plays a song the way a listener expects it with
 * velmo_play_song(player, VELMO_DEFAULT_SONG, NULL) and the click-free output
 * stage (velmo_set_output_stage): the song ends and fades where the library
 * says, and velmo_render returns 0 at its end.
 *
 * Threads: different players may be used from different threads at the same
 * time; the library keeps no global state. One player must be used from one
 * thread at a time. Every entry checks its arguments: a NULL player, buffer or
 * data pointer gives an error result, never a crash.
 *
 * Memory: a player holds about 1.5 MiB, and for seeking within a song keeps
 * snapshots of its machine as the song plays: at most 256 of them and 8 MiB,
 * typically a few KiB per second of the song (see "Time" below). Nothing
 * returned by the library needs to be freed except players (velmo_close) and
 * infos read without a player (velmo_free_info).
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
#define VELMO_VERSION_MINOR 4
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
    VELMO_ERROR_NO_TUNE,         /* "no tune loaded" */
    /* Not a status: makes the type as wide as int, so that any int a caller
     * passes (velmo_status_text) is a value of it. */
    VELMO_STATUS_INT_ = 0x7FFFFFFF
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
    /* Since 1.2: `songs` entries, song n's stated length in milliseconds from
     * the n-th TIME line the loader accepted, or -1 for a song without one or
     * with a length of 0 or less. TIME lines beyond the song count are
     * ignored. */
    const int64_t *stated_ms;
    /* Since 1.3: the tags decoded once, for display. Every value is UTF-8:
     * bytes that are valid UTF-8 are kept, any other byte is read as Latin-1.
     * Surrounding spaces and one pair of surrounding double quotes are
     * removed. When a key repeats, the later line wins. title, author and
     * date come from NAME, AUTHOR and DATE, NULL when the header has none;
     * text_tags holds every other key once, in the order of each key's first
     * line, with the value of its last. */
    const char *title;
    const char *author;
    const char *date;
    size_t text_tag_count;
    const velmo_tag *text_tags;
    /* Since 1.4, added after the fields above: the offset in the file of a
     * $FF byte inside a header line. Such a byte ends the file where it
     * stands: the line it is in and every byte after it are not read, so
     * the header lines and segments that follow are not part of the tune.
     * -1 when the header ended at a line start (a $FF there opens the
     * segments) or at the end of the file. */
    int64_t header_cut_at;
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

/* Starts song `song` (counted from 0) from its beginning, without an end.
 * A song outside 0 to songs - 1 gives VELMO_ERROR_NO_SONG and changes
 * nothing. Since 1.3 a song starts from the machine as the load left it, so
 * it gives the same PCM whatever was played before: song 0 exactly what the
 * opened player renders, song N what the plug-in gives after opening the
 * file and seeking to song N. */
VELMO_API velmo_status velmo_select_song(velmo_player *player, int song);

/* Since 1.3: starts song `song` as the media-player plug-in starts it, on
 * the machine as it stands, so that what played before carries into the song
 * (memory, processor and chip state its start does not set). The plug-in's
 * one shared machine plays this way; velmo_select_song starts from the load's
 * machine instead. Errors as velmo_select_song. */
VELMO_API velmo_status velmo_select_song_in_place(velmo_player *player, int song);

/* The song last started, counted from 0; -1 for a NULL player or no tune. */
VELMO_API int velmo_current_song(const velmo_player *player);

/* Renders `frames` stereo frames (2 x int16 each) into the buffer and returns
 * the number written: all of them for a song without an end (as
 * velmo_select_song starts it); for a song given an end by velmo_play_song,
 * fewer once the end is reached, and then 0. Returns 0 and writes nothing
 * for a NULL player or buffer, zero frames, or a player whose tune cannot
 * play. The work is done in parts of 735 frames, as the
 * media-player plug-in does, so a request of N frames gives what the plug-in
 * gives for a block of 4 x N bytes. */
VELMO_API size_t velmo_render(velmo_player *player, int16_t *interleaved_stereo, size_t frames);

/* ==== Time: lengths, loops and seeking ====================================
 *
 * A song has no end of its own. These entries find one: the length the
 * tune's header states, the point where the song starts repeating itself or
 * falls silent, found by playing it ahead without output, and the length a
 * render should use by default. And they move within the song being played.
 *
 * Times are milliseconds of output from the song's start. Detection results
 * count 44100 Hz engine frames: a frame position f is f * 1000 / 44100 ms,
 * rounded to the nearest millisecond. velmo_seek and velmo_tell count the
 * frames delivered at the output rate (since 1.3; before, they counted
 * engine frames at every rate): frame k is k * 1000 / rate ms, and a time of
 * t ms is the frame t * rate / 1000, each rounded to the nearest. None of
 * this changes what velmo_render delivers.
 *
 * Every entry here checks its arguments: a NULL player or result, a negative
 * time or one above VELMO_MAX_TIME_MS, and other out-of-range values give
 * VELMO_ERROR_ARGUMENT and change nothing; a player without a playable tune
 * gives VELMO_ERROR_NO_TUNE, a song outside 0 to songs - 1
 * VELMO_ERROR_NO_SONG. */

/* The longest detection limit, silence, length and seek position accepted:
 * six hours. */
#define VELMO_MAX_TIME_MS 21600000
/* What a zero in the option records below stands for. */
#define VELMO_DETECT_LIMIT_MS 600000   /* play at most ten minutes of a song */
#define VELMO_SILENCE_MS 5000          /* five quiet seconds end a song */
#define VELMO_SILENCE_LEVEL 256        /* quiet: each channel's samples stay
                                          within a band this wide (one step of
                                          one voice's volume is 1024) */
#define VELMO_DEFAULT_LOOPS 2          /* passes of the loop after the intro */
#define VELMO_FADE_MS 10000            /* a loop-based length fades its last 10 s */
#define VELMO_DEFAULT_LENGTH_MS 120000 /* 2:00, when nothing else tells */

typedef enum velmo_detect_kind {
    VELMO_DETECT_NONE = 0,  /* neither within the limit (a song that draws on
                               RANDOM, for one, may never repeat) */
    VELMO_DETECT_LOOP,      /* the song repeats itself */
    VELMO_DETECT_SILENCE    /* the song falls silent and stays silent */
} velmo_detect_kind;

/* What playing a song ahead found.
 *
 * Loops: at the end of every player period (the stretch of emulated time
 * between two calls of the tune's player routine) the machine is
 * fingerprinted: its memory, the processor's registers and flags (for types D
 * and S these are the main program's), VCOUNT, the RANDOM generator, and each
 * chip's AUDF, AUDC, AUDCTL and IRQEN as last written and its interrupt
 * status; not the chips' free-running counters, polynomial positions or
 * output filters. When a fingerprint recurs, and a full comparison of that
 * state confirms it, the song repeats from there. The loop start is the
 * earliest period end from which the chips' registers, period by period,
 * equal those one loop length later (the player's own bookkeeping may catch
 * up a few periods later still); the loop length is a whole number of
 * periods.
 *
 * Silence: every channel of the output (all voices) staying within a band
 * of silence_level for silence_ms. silence_ms is where that quiet stretch
 * begins. A loop whose every pass is quiet, with every voice at volume 0 or
 * holding a fixed level, is reported as silence at once. */
typedef struct velmo_detection {
    velmo_detect_kind kind;
    int64_t loop_start_ms;       /* LOOP: where the repeating part begins (the intro's length) */
    int64_t loop_length_ms;      /* LOOP: one pass of it */
    int64_t silence_ms;          /* SILENCE: where the silence begins */
    int64_t searched_ms;         /* how much of the song was played */
    int32_t loop_start_periods;  /* LOOP: the loop start and length in player periods */
    int32_t loop_periods;
} velmo_detection;

typedef struct velmo_detect_options {
    int64_t limit_ms;       /* how much of the song to play at most; 0: VELMO_DETECT_LIMIT_MS */
    int64_t silence_ms;     /* how long a quiet stretch ends the song; 0: VELMO_SILENCE_MS */
    int32_t silence_level;  /* 1 to 65535; 0: VELMO_SILENCE_LEVEL */
} velmo_detect_options;

/* Plays song `song` from its start without output, at the end of each
 * player period looking for a loop and for lasting silence, until one is
 * found or limit_ms (1 to VELMO_MAX_TIME_MS; 0: VELMO_DETECT_LIMIT_MS) of
 * the song have been played. The player's own song and position do not
 * change. The song starts as velmo_select_song(song) starts it after the
 * tune's load; the song being played is taken from its own start. When that
 * song is detected, the detection leaves seek snapshots behind, so that
 * seeking within the part it played is fast. Also gives up past 2^20
 * periods (5.8 hours of a tune called once a frame; ten minutes of one with
 * a FASTPLAY of 9 scanlines). Cost: the time of rendering that much of the
 * song and up to a quarter more; memory: about 40 bytes a period, freed at
 * return. */
VELMO_API velmo_status velmo_detect_length(velmo_player *player, int song, int64_t limit_ms,
                                           velmo_detection *result);
/* The same with the silence rule's settings too; NULL options: defaults. */
VELMO_API velmo_status velmo_detect_length_with(velmo_player *player, int song,
                                                const velmo_detect_options *options,
                                                velmo_detection *result);

typedef enum velmo_length_source {
    VELMO_LENGTH_STATED = 0,  /* the tune's TIME line for the song */
    VELMO_LENGTH_LOOP,        /* the intro and `loops` passes of the loop */
    VELMO_LENGTH_SILENCE,     /* up to where the silence begins */
    VELMO_LENGTH_DEFAULT,     /* VELMO_DEFAULT_LENGTH_MS */
    VELMO_LENGTH_GIVEN        /* since 1.3: the length the caller gave velmo_play_song */
} velmo_length_source;

typedef struct velmo_length_options {
    int loops;                    /* passes of the loop, 1 to 1000; 0: VELMO_DEFAULT_LOOPS */
    int no_fade;                  /* 1: no fade-out on a loop-based length */
    int always_detect;            /* 1: detect even a song with a stated length */
    velmo_detect_options detect;  /* how the detection runs */
} velmo_length_options;

typedef struct velmo_length {
    int64_t length_ms;            /* how long to play the song, at most VELMO_MAX_TIME_MS */
    int64_t fade_ms;              /* fade out over the last fade_ms of it; 0: no fade */
    velmo_length_source source;   /* where length_ms came from */
    int64_t stated_ms;            /* the song's stated length, or -1 */
    int detected;                 /* 1 when the detection ran: `detection` holds its result */
    velmo_detection detection;
} velmo_length;

/* The length to play song `song` for when the user gives none: its stated
 * length; else, detected as velmo_detect_length_with does: for a song that
 * loops, the intro and `loops` passes, the last VELMO_FADE_MS (or all of it,
 * when shorter) fading out unless no_fade; for a song that ends in silence,
 * the time where the silence begins; else VELMO_DEFAULT_LENGTH_MS. NULL
 * options: defaults. */
VELMO_API velmo_status velmo_song_length(velmo_player *player, int song, const velmo_length_options *options,
                                         velmo_length *result);

/* Moves within the song being played to `ms` (0 to VELMO_MAX_TIME_MS): the
 * next velmo_render delivers exactly what a render from the song's start
 * (in calls whose sizes are multiples of 735 frames, or in one call) gives at
 * that position. Forward, the song plays on without output; backward, the
 * machine is put back to the snapshot nearest before the position and plays
 * on from there. Snapshots are kept as the song plays, one every second of
 * the song at first, then thinned to one every 2, 4, ... seconds to stay
 * within 256 snapshots and 8 MiB; velmo_select_song and loads drop them. */
VELMO_API velmo_status velmo_seek(velmo_player *player, int64_t ms);

/* The position within the song being played, in ms: what has been rendered
 * or seeked past since the song started, counted in frames at the output
 * rate. -1 for a NULL player or no tune. */
VELMO_API int64_t velmo_tell(const velmo_player *player);

/* ==== end of Time ========================================================= */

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
 * afresh: no sample from before reaches the output after it. Since 1.3 a
 * rate change in mid-song keeps the position: the song goes on from the time
 * the output had reached, as a seek there would (before, the frames the
 * resampler had taken in but not yet given out were dropped).
 *
 * Float output: the same samples divided by 32768 (16-bit output is the
 * float output times 32768, rounded to the nearest integer and clipped;
 * within a song's fade the gain is applied to each, and 16-bit samples are
 * cut toward zero, so the two may be a step or so apart there). */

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

/* ==== Songs with an end, and the listener's output (since 1.3) ============
 *
 * velmo_play_song starts a song with an end: it plays for a length and fades
 * out over the last part of it, and every render entry (16-bit, float,
 * per-voice, at any output rate) returns fewer frames than asked when it
 * reaches the end, then 0. The fade is linear: the frame f frames before
 * the end, within the last F frames of the fade, has the gain f / F, the
 * same in every entry (16-bit samples are multiplied and cut toward zero).
 * Position, seek and end share one time line at the output rate: frame k
 * of the output is at k * 1000 / rate ms (velmo_tell, rounded), and a length
 * of L ms ends after L * rate / 1000 frames (rounded). A seek into or past
 * the fade gives what the straight render gives there; a seek at or past
 * the end leaves nothing to render.
 *
 * Output stage. VELMO_STAGE_EXACT (the default) delivers the chips' output
 * as it is: digital silence is the chips' silent level, -16384. The
 * listener's stage, VELMO_STAGE_CLICK_FREE, follows it with the coupling of
 * the machine's audio output, a first-order high-pass a few Hz low, so that
 * silence is 0, a song starts at 0 and a fade goes to 0, with no click at a
 * song's start, its end or a gapless change (a song that ends without a fade
 * of its own ramps down over its last 5 ms in this stage). Its state at any position
 * depends only on the song's last two seconds or less, so seeks, song
 * starts and renders in any block sizes give the same bytes in this stage
 * too. Per-voice buffers pass through a stage of their own for each voice. */

#define VELMO_DEFAULT_SONG (-1)  /* velmo_play_song: the tune's default song */
#define VELMO_ENDLESS (-1)       /* length_ms: the song plays without an end */
#define VELMO_NO_FADE (-1)       /* fade_ms: no fade-out */

typedef struct velmo_play_options {
    /* How long the song plays, 1 to VELMO_MAX_TIME_MS; 0: the library's
     * length (velmo_song_length with `length` below); VELMO_ENDLESS: no end. */
    int64_t length_ms;
    /* The fade-out over the end, 1 to the length; 0: the library's (its
     * default length's fade, none with a length given here); VELMO_NO_FADE:
     * none. */
    int64_t fade_ms;
    velmo_length_options length;  /* how the library's length is found */
} velmo_play_options;

/* Starts song `song` (0 to songs - 1, or VELMO_DEFAULT_SONG) as
 * velmo_select_song does, and gives it the end the options ask for (NULL:
 * the library's length and fade). Finding the library's length may play
 * the song ahead (velmo_song_length). Bad options give VELMO_ERROR_ARGUMENT
 * and change nothing. */
VELMO_API velmo_status velmo_play_song(velmo_player *player, int song, const velmo_play_options *options);

typedef struct velmo_song_end {
    int64_t length_ms;           /* where the song ends, or VELMO_ENDLESS */
    int64_t fade_ms;             /* the fade over its last fade_ms; 0: none */
    velmo_length_source source;  /* where the length came from */
    int ended;                   /* 1 once the output has reached the end */
} velmo_song_end;

/* The end of the song being played. VELMO_ERROR_ARGUMENT for a NULL player
 * or result, VELMO_ERROR_NO_TUNE without a playing tune. */
VELMO_API velmo_status velmo_get_song_end(const velmo_player *player, velmo_song_end *result);

/* 1 once the song being played has reached its end; 0 otherwise (and for a
 * song without an end, a NULL player or no tune). */
VELMO_API int velmo_song_ended(const velmo_player *player);

typedef enum velmo_output_stage {
    VELMO_STAGE_EXACT = 0,      /* the chips' output, byte for byte */
    VELMO_STAGE_CLICK_FREE = 1, /* the listener's: DC-free, silence at 0 */
    VELMO_STAGE_INT_ = 0x7FFFFFFF /* not a stage: makes the type as wide as int */
} velmo_output_stage;

/* Chooses the output stage for every render entry. Changing it while a
 * song plays keeps the position: the song goes on from there as a seek to
 * it would. A value not listed, or a NULL player, is VELMO_ERROR_ARGUMENT. */
VELMO_API velmo_status velmo_set_output_stage(velmo_player *player, velmo_output_stage stage);
VELMO_API velmo_output_stage velmo_get_output_stage(const velmo_player *player);

/* ==== end of Songs with an end ============================================ */

/* ==== Observing a song (since 1.4) =======================================
 *
 * A player can be asked to record what its tune does with the sound chips
 * while it plays, without changing a sample of its output: observation on or
 * off, every render entry gives the same bytes. Observation is off by
 * default and then costs nothing; velmo_observe_start turns it on for one
 * player, velmo_observe_stop (or velmo_close) turns it off and frees what it
 * holds.
 *
 * Two records are kept, each in a queue of bounded size that the caller
 * empties in batches:
 *
 * - a period record (velmo_period) after every player period the player's
 *   machine runs (the stretch of emulated time between two calls of the
 *   tune's player routine): each chip's registers AUDF1 to AUDCTL as last
 *   written, the processor cycles the player routine and the main program
 *   executed in it, its length and where it lies in the song;
 * - a write log (velmo_write): every store the 6502 code makes to a chip
 *   register ($D200 to $D2FF), with its time, chip, register and value.
 *
 * A queue's memory is taken whole at velmo_observe_start: about 48 bytes
 * a period record and 24 a write, 200 KiB and 1.5 MiB at the default
 * capacities. When a queue is full the oldest unread record is dropped to
 * make room:
 * the queue always holds the latest records, and each record's `index`
 * (counted from 0 since velmo_observe_start, one count per record made)
 * shows where records were dropped; velmo_observe_lost counts them.
 *
 * Every period the machine runs is recorded: those of a render, and also
 * those a seek plays through without output. A seek puts the machine back
 * to a snapshot at or before its point (which may lie ahead of where the
 * song stood, or behind it) and plays on from there, so periods may be
 * skipped or recorded again. Each record's time tells where in the song it
 * lies. Detection
 * (velmo_detect_length, velmo_song_length, velmo_play_song) plays songs on
 * a machine of its own and records nothing.
 *
 * Time. Machine cycles are those of the emulated PAL machine, 1773447 per
 * second, 114 per scanline, of which the processor has 105. They are
 * counted from the tune's load, which for a song started with
 * velmo_select_song or velmo_play_song (which start the song from the
 * machine as the load left it) is the song's start; after
 * velmo_select_song_in_place they run on from the song before.
 *
 * Processor cycles are the cycles of the instructions the processor
 * executed, each counted as the real 6502 takes it (a taken branch and a
 * page crossing included; the emulated processor enters an interrupt
 * without cycles of its own), also for types B and C, whose
 * timing model lets each instruction pass in one cycle. The player routine's
 * cycles are those from the period's start to the routine's return (types
 * B, C and D; a type S tune has no routine the driver calls: all its code is
 * its main program's); the main program's are those of types D and S in
 * the rest of the period, its interrupt handlers included. A WSYNC wait is
 * time in which the processor executes nothing, so it adds no cycles. A
 * share of the period, as `velmo dump` shows it, is cycles divided by
 * processor_cycles. Observation runs the processor one instruction at a
 * time, so a render is slower while it is on: about half the speed for a
 * tune whose code runs all the time, still far faster than real time. */

#define VELMO_OBSERVE_PERIODS 0x1u  /* keep period records */
#define VELMO_OBSERVE_WRITES 0x2u   /* keep the write log */
#define VELMO_OBSERVE_DEFAULT_PERIODS 4096     /* about 80 s at one period a frame */
#define VELMO_OBSERVE_DEFAULT_WRITES 65536
#define VELMO_OBSERVE_MAX_CAPACITY (1u << 24)  /* records per queue */

/* The registers of a chip as a period record gives them: index r is the
 * register at $D200 + r. */
#define VELMO_CHIP_REGISTERS 9
enum {
    VELMO_REG_AUDF1 = 0, VELMO_REG_AUDC1, VELMO_REG_AUDF2, VELMO_REG_AUDC2,
    VELMO_REG_AUDF3, VELMO_REG_AUDC3, VELMO_REG_AUDF4, VELMO_REG_AUDC4,
    VELMO_REG_AUDCTL
};

typedef struct velmo_observe_options {
    uint32_t what;             /* VELMO_OBSERVE_PERIODS and/or VELMO_OBSERVE_WRITES;
                                  0: both */
    uint32_t period_capacity;  /* unread period records kept, 1 to
                                  VELMO_OBSERVE_MAX_CAPACITY; 0:
                                  VELMO_OBSERVE_DEFAULT_PERIODS */
    uint32_t write_capacity;   /* unread writes kept, likewise; 0:
                                  VELMO_OBSERVE_DEFAULT_WRITES */
} velmo_observe_options;

typedef struct velmo_period {
    int64_t index;            /* this record's number since velmo_observe_start */
    int64_t start_cycle;      /* the machine cycle at which the period began */
    int64_t end_frame;        /* the 44100 Hz output frame of the song at which
                                 it ends: its end cycle * 44100 / 1773447,
                                 rounded down (within one frame of the chips'
                                 own sample count) */
    uint32_t cycles;          /* its length in machine cycles: 114 a scanline */
    uint32_t processor_cycles;/* the processor's share of them: 105 a scanline */
    uint32_t player_cycles;   /* executed by the player routine (0 for type S) */
    uint32_t main_cycles;     /* executed by the main program (types D and S; 0
                                 for B and C) */
    int32_t chips;            /* 1, or 2 for a stereo tune */
    /* Each chip's AUDF1, AUDC1, ..., AUDF4, AUDC4, AUDCTL (VELMO_REG_*) as last
     * written when the period ended; the second chip's are 0 for a mono
     * tune. */
    uint8_t regs[2][VELMO_CHIP_REGISTERS];
} velmo_period;

typedef struct velmo_write {
    int64_t index;     /* this record's number since velmo_observe_start */
    /* When the store was made: the machine cycle at which its scanline
     * began plus the processor's position in the line (0 to 104) at which
     * the storing instruction began. Stores made while a song starts (the
     * INIT routine of types B and C, which runs before any scanline) carry
     * the cycle at which the song starts. */
    int64_t cycle;
    uint16_t address;  /* the address stored to, $D200 to $D2FF */
    uint8_t chip;      /* 0, or 1 for the second chip of a stereo tune */
    uint8_t reg;       /* the register: the address's low 4 bits (VELMO_REG_*,
                          9 to 15 the chip's other registers) */
    uint8_t value;
} velmo_write;

/* Starts observing, with empty queues and indices from 0 (NULL options:
 * both records at their default capacities); when the player already
 * observes, its queues are dropped and it starts afresh. VELMO_ERROR_ARGUMENT
 * for a NULL player, an unknown bit in `what` or a capacity above the
 * maximum; VELMO_ERROR_MEMORY when the queues cannot be had (the player then
 * does not observe). A player without a tune may observe: records come once
 * a tune plays. */
VELMO_API velmo_status velmo_observe_start(velmo_player *player, const velmo_observe_options *options);

/* Stops observing and frees the queues with the records still unread. A
 * NULL player, or one that does not observe, is left as it is. */
VELMO_API void velmo_observe_stop(velmo_player *player);

/* Moves up to `max` of the oldest unread records into `records`, in the
 * order they were made, and returns how many; 0 for a NULL player or
 * buffer, a player that does not observe or keep that record, or no unread
 * record. */
VELMO_API size_t velmo_observe_periods(velmo_player *player, velmo_period *records, size_t max);
VELMO_API size_t velmo_observe_writes(velmo_player *player, velmo_write *records, size_t max);

/* How many records were dropped unread from each queue since
 * velmo_observe_start (either pointer may be NULL). VELMO_ERROR_ARGUMENT for
 * a NULL player or one that does not observe. */
VELMO_API velmo_status velmo_observe_lost(const velmo_player *player, int64_t *periods, int64_t *writes);

/* ---- From registers to pitch -------------------------------------------
 *
 * velmo_channel_state turns a channel's registers into what the chip makes
 * of them, by the chip's own arithmetic (the same the engine uses to play):
 *
 * - the clock the channel counts: the machine clock (channel 1 with AUDCTL
 *   bit 6, channel 3 with bit 5, and channels 2 and 4 when their pair is
 *   joined and that bit is set), or the base clock, the machine clock
 *   divided by 28, or by 112 with AUDCTL bit 0;
 * - its period in ticks of that clock: AUDF + 1; the low channel of a
 *   machine-clocked pair AUDF + 4; a joined pair (AUDCTL bit 4 joins
 *   channels 1 and 2, bit 3 channels 3 and 4) counts 256 * AUDF(high) +
 *   AUDF(low) + 1 in its high channel, + 7 when machine-clocked;
 * - its frequency: the output changes at each period's end, so a pure tone
 *   sounds at clock / (2 * period) Hz; for the noise distortions this is
 *   the pitch at which their noise is clocked, which is what a tracker
 *   shows for them.
 *
 * The machine clock is PAL's 1773447 Hz, the clock the engine plays at, or
 * NTSC's 1789772.5 Hz (for a tune written for an NTSC machine). */

#define VELMO_PAL_CLOCK_HZ 1773447.0
#define VELMO_NTSC_CLOCK_HZ 1789772.5

typedef enum velmo_machine_clock {
    VELMO_CLOCK_PAL = 0,
    VELMO_CLOCK_NTSC = 1,
    VELMO_CLOCK_INT_ = 0x7FFFFFFF /* not a clock: makes the type as wide as int */
} velmo_machine_clock;

typedef enum velmo_channel_kind {
    VELMO_CHANNEL_TONE = 0,     /* sounds at hz, with its distortion, at its
                                   volume (0 is silent) */
    VELMO_CHANNEL_VOLUME_ONLY,  /* AUDC bit 4: a fixed level at its volume, no
                                   pitch; hz is what the period would give */
    VELMO_CHANNEL_JOINED_LOW,   /* the low channel of a joined pair: its AUDF
                                   is the pair's low byte, the pitch is the
                                   high channel's. At the base clock the chip
                                   still toggles it at its own 8-bit period
                                   (hz); machine-clocked it is silent (hz 0) */
    VELMO_CHANNEL_TOO_HIGH,     /* a pure tone whose period is too short to be
                                   heard (below 3 ticks, or 80 machine cycles
                                   for a machine-clocked one): the chip
                                   silences it; hz is the pitch it would have */
    VELMO_CHANNEL_KIND_INT_ = 0x7FFFFFFF /* not a kind: makes the type as wide as int */
} velmo_channel_kind;

typedef struct velmo_channel {
    velmo_channel_kind kind;
    double hz;           /* clock_hz / (2 * period) */
    double clock_hz;     /* the clock the channel counts */
    uint32_t period;     /* in ticks of that clock */
    int volume;          /* AUDC bits 3..0 */
    int distortion;      /* AUDC bits 7..5: 5 and 7 a pure tone, 0 to 4 and 6
                            the noises (the polynomial counters they sample) */
    int machine_clocked; /* 1 when the channel counts the machine clock */
    int joined;          /* 1 when the channel is one of a joined pair */
    int high_pass;       /* 1 for channel 1 with AUDCTL bit 2 and channel 2
                            with bit 1: filtered by channel 3 or 4 */
} velmo_channel;

/* The state of channel `channel` (0 to 3) of a chip whose registers are
 * regs (VELMO_CHIP_REGISTERS bytes, as in velmo_period), for a machine with
 * clock `clock`. VELMO_ERROR_ARGUMENT for NULL regs or result, a channel
 * outside 0 to 3 or a clock not listed. */
VELMO_API velmo_status velmo_channel_state(const uint8_t *regs, int channel, velmo_machine_clock clock,
                                           velmo_channel *result);

/* The nearest note of the equal-tempered scale with A4 = 440 Hz. */
typedef struct velmo_note {
    char name[8];   /* "A4", "C#5", "F#-1": letter, sharp, octave */
    int midi;       /* MIDI note number: A4 is 69, C4 60 (may lie outside 0 to 127) */
    int octave;     /* scientific octave: C4 to B4 are octave 4 */
    double cents;   /* how far hz lies from the note, -50 to +50 */
} velmo_note;

/* The note nearest to `hz` (1 Hz to 1 MHz; VELMO_ERROR_ARGUMENT outside, for
 * a value that is not a number, or a NULL result). A frequency exactly
 * between two notes is given the upper one. */
VELMO_API velmo_status velmo_note_of(double hz, velmo_note *result);

/* ==== end of Observing a song ============================================= */

#ifdef __cplusplus
}
#endif

#endif
