/* SPDX-License-Identifier: MIT */
// What a written sound file says about itself: the tune's title, author and
// date as the library decodes them (UTF-8), and the song number as its track
// number (libsndfile's string fields: LIST/INFO in WAV, Vorbis comments in
// FLAC and Ogg), and ReplayGain tags in FLAC and Ogg files (TagLib).
#pragma once

#include <velmo/velmo.h>

#include <string>

struct SongTags {
    std::string title, artist, date;  // UTF-8; empty when the tune has none
    int track;                        // the song, counted from 1
};

SongTags tags_For(const velmo_info& info, int song);
// Sets the fields on an open SNDFILE* before its first frame is written.
void tags_Write(void* sndfile, const SongTags& tags);

// Adds REPLAYGAIN_TRACK_GAIN and REPLAYGAIN_TRACK_PEAK to a closed FLAC
// (flac true) or Ogg Vorbis file. Empty on success, else why not.
std::string tags_WriteReplayGain(const std::string& path, bool flac, double gainDb, double peak);
