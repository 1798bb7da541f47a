#include "tags.h"

#include <flacfile.h>
#include <sndfile.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

#include <cstdio>
#include <cstring>

std::string text_Utf8(const std::string& bytes) {
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        bool valid = length > 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) valid = (p[i + k] & 0xC0) == 0x80;
        if (valid && length == 3) {
            const unsigned cp = (c & 0x0Fu) << 12 | (p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu);
            valid = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (valid && length == 4) {
            const unsigned cp = (c & 0x07u) << 18 | (p[i + 1] & 0x3Fu) << 12 | (p[i + 2] & 0x3Fu) << 6;
            valid = cp >= 0x10000 && cp <= 0x10FFFF;
        }
        if (valid) {
            out.append(bytes, i, length);
            i += length;
        } else {
            // Latin-1: the byte is its own code point.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return out;
}

SongTags tags_For(const velmo_info& info, int song) {
    SongTags tags{{}, {}, {}, song};
    for (size_t i = 0; i < info.tag_count; ++i) {
        const velmo_tag& t = info.tags[i];
        std::string* field = std::strcmp(t.key, "NAME") == 0     ? &tags.title
                             : std::strcmp(t.key, "AUTHOR") == 0 ? &tags.artist
                             : std::strcmp(t.key, "DATE") == 0   ? &tags.date
                                                                 : nullptr;
        // The first line of each kind counts, as a header is read top down.
        if (field && field->empty()) *field = text_Utf8(t.value);
    }
    return tags;
}

void tags_Write(void* sndfile, const SongTags& tags) {
    SNDFILE* sound = static_cast<SNDFILE*>(sndfile);
    if (!tags.title.empty()) sf_set_string(sound, SF_STR_TITLE, tags.title.c_str());
    if (!tags.artist.empty()) sf_set_string(sound, SF_STR_ARTIST, tags.artist.c_str());
    if (!tags.date.empty()) sf_set_string(sound, SF_STR_DATE, tags.date.c_str());
    const std::string track = std::to_string(tags.track);
    sf_set_string(sound, SF_STR_TRACKNUMBER, track.c_str());
}

std::string tags_WriteReplayGain(const std::string& path, bool flac, double gainDb, double peak) {
    char gain[32], top[32];
    std::snprintf(gain, sizeof gain, "%+.2f dB", gainDb);
    std::snprintf(top, sizeof top, "%.6f", peak);
    auto fill = [&](TagLib::Ogg::XiphComment* comment) {
        comment->addField("REPLAYGAIN_TRACK_GAIN", gain, true);
        comment->addField("REPLAYGAIN_TRACK_PEAK", top, true);
    };
    if (flac) {
        TagLib::FLAC::File file(path.c_str());
        if (!file.isValid()) return "cannot read back " + path + " for its ReplayGain tags";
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
