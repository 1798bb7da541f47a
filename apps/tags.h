// What a written sound file says about itself: the tune's NAME as its title,
// AUTHOR as its artist, DATE as its date and the song number as its track
// number (libsndfile's string fields: LIST/INFO in WAV, Vorbis comments in
// FLAC and Ogg), and ReplayGain tags in FLAC and Ogg files (TagLib).
#pragma once

#include <velmo/velmo.h>

#include <string>

// Header text as the file gives it, as UTF-8: valid UTF-8 sequences pass
// through, any other byte is read as Latin-1 (as `velmo info --json` reads it).
std::string text_Utf8(const std::string& bytes);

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
