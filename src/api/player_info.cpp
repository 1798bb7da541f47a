// The header's values, its other lines as tags, and the stated time, as the
// public info record gives them, and each song's stated length.
#include "api/player_info.h"

#include <cstdlib>
#include <cstring>

namespace {

// The lines the parser itself writes into the information text.
bool isGeneratedLine(const char* line, size_t length) {
    auto startsWith = [&](const char* prefix) {
        const size_t n = std::strlen(prefix);
        return length >= n && std::memcmp(line, prefix, n) == 0;
    };
    return startsWith("Number of songs = ") || startsWith("Time in sec ") ||
           (length == 10 && std::memcmp(line, "In Stereo!", 10) == 0);
}

// The last "Time in sec N" line with N above 0, or -1.
int32_t statedSeconds(const char* text) {
    static const char kPrefix[] = "Time in sec ";
    int32_t seconds = -1;
    for (const char* line = text; *line;) {
        const char* end = std::strchr(line, '\n');
        if (std::strncmp(line, kPrefix, sizeof kPrefix - 1) == 0) {
            const long value = std::strtol(line + sizeof kPrefix - 1, nullptr, 10);
            if (value > 0 && value <= 0x7FFFFFFF) seconds = static_cast<int32_t>(value);
        }
        if (!end) break;
        line = end + 1;
    }
    return seconds;
}

}  // namespace

velmo_status api_StatusOf(TuneStatus status) {
    switch (status) {
        case kTuneOk: return VELMO_OK;
        case kTuneNoMemory: return VELMO_ERROR_MEMORY;
        case kTuneNoFileName: return VELMO_ERROR_NO_FILE_NAME;
        case kTuneCannotOpen: return VELMO_ERROR_CANNOT_OPEN;
        case kTuneNotQem: return VELMO_ERROR_NOT_QEM;
        case kTuneNoType: return VELMO_ERROR_NO_TYPE;
        default: break;
    }
    // The start problems stand in the same order in both lists.
    return static_cast<velmo_status>(VELMO_ERROR_B_NEEDS_INIT + (status - kTuneBNeedsInit));
}

void api_FreeInfo(InfoRecord& record) {
    std::free(record.tags);
    std::free(record.strings);
    std::free(record.stated);
    record = InfoRecord{};
}

int64_t api_StatedMs(const Tune& tune, int32_t song) {
    if (song < 0 || static_cast<uint32_t>(song) >= tune.times.count) return -1;
    const int32_t seconds = tune.times.seconds[song];
    return seconds > 0 ? int64_t(seconds) * 1000 : -1;
}

bool api_BuildInfo(InfoRecord& record, const Tune& tune, TuneStatus problem) {
    api_FreeInfo(record);
    const char* text = tune.infoText;
    const size_t textLength = tune.infoLength;

    // One pass to count the tag lines, then one copy of the text in which
    // each tag line is cut into its key and value.
    size_t count = 0;
    for (size_t i = 0; i < textLength;) {
        const char* end = static_cast<const char*>(std::memchr(text + i, '\n', textLength - i));
        const size_t n = end ? size_t(end - (text + i)) : textLength - i;
        if (!isGeneratedLine(text + i, n)) ++count;
        i += n + 1;
    }
    // Each line needs at most two terminators: after the key and after the value.
    record.strings = static_cast<char*>(std::malloc(2 * textLength + 2 * count + 2));
    record.tags = count ? static_cast<velmo_tag*>(std::calloc(count, sizeof(velmo_tag))) : nullptr;
    const int32_t songs = tune.info.songCount > 0 ? tune.info.songCount : 1;
    record.stated = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * size_t(songs)));
    if (!record.strings || (count && !record.tags) || !record.stated) {
        api_FreeInfo(record);
        return false;
    }
    char* info = record.strings;
    std::memcpy(info, text, textLength);
    info[textLength] = '\0';
    char* out = info + textLength + 1;
    size_t k = 0;
    for (size_t i = 0; i < textLength;) {
        const char* line = text + i;
        const char* end = static_cast<const char*>(std::memchr(line, '\n', textLength - i));
        const size_t n = end ? size_t(end - line) : textLength - i;
        if (!isGeneratedLine(line, n)) {
            const char* space = static_cast<const char*>(std::memchr(line, ' ', n));
            const size_t keyLength = space ? size_t(space - line) : n;
            record.tags[k].key = out;
            std::memcpy(out, line, keyLength);
            out += keyLength;
            *out++ = '\0';
            record.tags[k].value = out;
            if (space) {
                const size_t valueLength = n - keyLength - 1;
                std::memcpy(out, space + 1, valueLength);
                out += valueLength;
            }
            *out++ = '\0';
            ++k;
        }
        i += n + 1;
    }

    velmo_info& v = record.info;
    const TuneHeader& h = tune.header;
    v.type = h.playerType > 0 ? static_cast<char>(h.playerType - 32) : '\0';
    v.player_address = h.playerAddress;
    v.music_address = h.musicAddress;
    v.init_address = h.initAddress;
    v.fastplay = h.fastplayLines;
    v.stereo = h.stereo ? 1 : 0;
    v.songs_stated = tune.info.songCount > 0;
    v.songs = v.songs_stated ? tune.info.songCount : 1;
    v.defsong = tune.info.defaultSong;
    // As the song start takes it: modulo 256, then modulo the song count.
    const int32_t wanted = tune.info.defaultSong < 0 ? 0 : (tune.info.defaultSong & 255);
    v.default_song = v.songs_stated ? wanted % tune.info.songCount : 0;
    v.time_seconds = statedSeconds(info);
    v.tag_count = count;
    v.tags = record.tags;
    v.info_text = info;
    v.problem = api_StatusOf(problem);
    for (int32_t song = 0; song < songs; ++song) record.stated[song] = api_StatedMs(tune, song);
    v.stated_ms = record.stated;
    return true;
}
