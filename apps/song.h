/* SPDX-License-Identifier: MIT */
// The one song pipeline of render, stems, play and bench: a song started by
// the library with its end and fade (velmo_play_song), in the output stage,
// rate and voices the options ask for, sought to its start, and rendered
// until the library gives fewer frames than asked.
#pragma once

#include <velmo/velmo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "session.h"
#include "voice_choice.h"

struct SongStream {
    Session session;
    int32_t song = 0;        // 0-based
    int rate = 44100;
    velmo_song_end end{};    // where the library ends and fades the song
    int64_t startMs = 0;     // where the output begins within the song
    bool done = false;       // the library has given its last frame
    bool failed = false;     // it stopped short of the song's end (out of memory)
};

// The engine songs (0-based) the choice names in a tune; false after
// reporting why the tune cannot play.
bool choice_Songs(const SongChoice& choice, const std::string& path, std::vector<int32_t>& songs);

// Opens the file in a new player, sets the voices, the output rate and the
// stage, starts engine song `song` with the choice's length and fade and
// seeks to the choice's start; false after reporting why not.
bool song_Open(SongStream& stream, const std::string& path, int32_t song, const SongChoice& choice,
               const VoiceChoice& voices);
// Up to `frames` frames of the mix and, when voices is not null, of each
// voice (voices[v] may be null); 0 once the song has ended. Fewer frames
// before the library's end mean the library could not render (it fails a
// render only for want of memory): `failed` is then set.
size_t song_Next(SongStream& stream, int16_t* mix, int16_t* const* voices, size_t frames);
// The same as floats (a sample of 1.0 is 32768).
size_t song_NextFloat(SongStream& stream, float* mix, size_t frames);
// The position within the song, in ms.
inline int64_t song_PositionMs(const SongStream& stream) { return velmo_tell(stream.session.player); }
inline double song_Seconds(const SongStream& stream) { return static_cast<double>(stream.end.length_ms) / 1000; }

// Checks every FILE's voice count against --mute and --solo; empty when they
// fit, else the usage problem naming the file and the voice.
std::string song_CheckVoices(const std::vector<std::string>& files, const VoiceChoice& choice);
