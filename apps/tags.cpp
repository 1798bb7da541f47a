// SPDX-License-Identifier: MIT
#include "tags.h"

#include <flacfile.h>
#include <sndfile.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

#include <cstdio>

// Labels sound files in two stages. tags_For copies the tune's texts, turning null into empty, and
// tags_Write sets them through libsndfile while the file is still open. tags_WriteReplayGain works
// on the closed file instead: TagLib opens it by path, changes its comment and saves it.
SongTags tags_For(const velmo_info& info, int song) {
    return SongTags{info.title ? info.title : "", info.author ? info.author : "", info.date ? info.date : "", song};
}

void tags_Write(void* sndfile, const SongTags& tags) {
    SNDFILE* sound = static_cast<SNDFILE*>(sndfile);
    // An empty text leaves its field out instead of writing a blank one.
    if (!tags.title.empty()) sf_set_string(sound, SF_STR_TITLE, tags.title.c_str());
    if (!tags.artist.empty()) sf_set_string(sound, SF_STR_ARTIST, tags.artist.c_str());
    if (!tags.date.empty()) sf_set_string(sound, SF_STR_DATE, tags.date.c_str());
    const std::string track = std::to_string(tags.track);
    sf_set_string(sound, SF_STR_TRACKNUMBER, track.c_str());
}

std::string tags_WriteReplayGain(const std::string& path, bool flac, double gainDb, double peak) {
    char gain[32], top[32];
    // The plus flag prints a sign for gains as well as cuts: 2 becomes "+2.00 dB".
    std::snprintf(gain, sizeof gain, "%+.2f dB", gainDb);
    std::snprintf(top, sizeof top, "%.6f", peak);
    auto fill = [&](TagLib::Ogg::XiphComment* comment) {
        // The last argument replaces existing values, so a repeated run does not leave two gains.
        comment->addField("REPLAYGAIN_TRACK_GAIN", gain, true);
        comment->addField("REPLAYGAIN_TRACK_PEAK", top, true);
    };
    if (flac) {
        TagLib::FLAC::File file(path.c_str());
        if (!file.isValid()) return "cannot read back " + path + " for its ReplayGain tags";
        // Passing true creates the comment block when the file has none.
        fill(file.xiphComment(true));
        if (!file.save()) return "cannot write the ReplayGain tags into " + path;
    } else {
        TagLib::Ogg::Vorbis::File file(path.c_str());
        if (!file.isValid() || !file.tag()) return "cannot read back " + path + " for its ReplayGain tags";
        fill(file.tag());
        if (!file.save()) return "cannot write the ReplayGain tags into " + path;
    }
    return {};
}
