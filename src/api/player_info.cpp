// SPDX-License-Identifier: MIT
// The header's values, its other lines as tags, and the stated time, as the
// public info record gives them, and each song's stated length.
#include "api/player_info.h"

#include "api/tags.h"

#include <cstdlib>
#include <cstring>

namespace {

// Every status of the engine and the public status it is, in the engine's
// order: the compiler checks that each row stands at its engine value.
struct StatusPair {
    TuneStatus tune;
    velmo_status api;
};
constexpr StatusPair kStatusPairs[] = {
    {kTuneOk, VELMO_OK},
    {kTuneNoMemory, VELMO_ERROR_MEMORY},
    {kTuneNoFileName, VELMO_ERROR_NO_FILE_NAME},
    {kTuneCannotOpen, VELMO_ERROR_CANNOT_OPEN},
    {kTuneNotQem, VELMO_ERROR_NOT_QEM},
    {kTuneNoType, VELMO_ERROR_NO_TYPE},
    {kTuneBNeedsInit, VELMO_ERROR_B_NEEDS_INIT},
    {kTuneBNeedsPlayer, VELMO_ERROR_B_NEEDS_PLAYER},
    {kTuneBNeedsBoth, VELMO_ERROR_B_NEEDS_BOTH},
    {kTuneCNeedsPlayer, VELMO_ERROR_C_NEEDS_PLAYER},
    {kTuneCNeedsMusic, VELMO_ERROR_C_NEEDS_MUSIC},
    {kTuneCNeedsBoth, VELMO_ERROR_C_NEEDS_BOTH},
    {kTuneDNeedsInit, VELMO_ERROR_D_NEEDS_INIT},
    {kTuneDNeedsPlayer, VELMO_ERROR_D_NEEDS_PLAYER},
    {kTuneDNeedsBoth, VELMO_ERROR_D_NEEDS_BOTH},
    {kTuneSNeedsInit, VELMO_ERROR_S_NEEDS_INIT},
    {kTuneSNeedsPlayer, VELMO_ERROR_S_NEEDS_PLAYER},
    {kTuneSNeedsBoth, VELMO_ERROR_S_NEEDS_BOTH},
};
constexpr size_t kStatusCount = sizeof kStatusPairs / sizeof kStatusPairs[0];

// Walks the table at compile time. api_StatusOf uses a status directly as an index, so a row out
// of place would silently translate one status into another.
constexpr bool rowsInOrder() {
    for (size_t i = 0; i < kStatusCount; ++i)
        if (kStatusPairs[i].tune != i) return false;
    return true;
}
static_assert(rowsInOrder(), "one row per engine status, in the engine's order");
// The order check alone would pass a table that stops short, as the rows it does have still stand
// at their values. This ties the last row to kTuneSNeedsBoth.
static_assert(kStatusPairs[kStatusCount - 1].tune == kTuneSNeedsBoth, "every engine status has a row");

}  // namespace

// A plain table lookup; a value past the last row gives VELMO_ERROR_ARGUMENT instead of reading
// beyond the table.
velmo_status api_StatusOf(TuneStatus status) {
    return status < kStatusCount ? kStatusPairs[status].api : VELMO_ERROR_ARGUMENT;
}

// Searches the table backwards, from public status to engine status. The phrase is given only from
// kTuneBNeedsInit on, so success and the load errors before it yield null; this relies on the
// start problems standing last in the engine's order.
const char* api_TuneStatusText(velmo_status status) {
    for (const StatusPair& p : kStatusPairs)
        if (p.api == status && p.tune >= kTuneBNeedsInit) return tune_StatusText(p.tune);
    return nullptr;
}

// Resetting the record after the frees makes a second call harmless, since free accepts null. The
// pointers must be null or owned by the record on entry, so a new record has to be zeroed before
// its first use, also for api_BuildInfo, which begins here.
void api_FreeInfo(InfoRecord& record) {
    std::free(record.tags);
    std::free(record.strings);
    std::free(record.stated);
    std::free(record.decoded.tags);
    std::free(record.decoded.strings);
    record = InfoRecord{};
}

// A song without a TIME entry and an entry of 0 or less both give -1. The seconds are widened
// before the multiplication, which would overflow 32 bits above 2147483 seconds; 125 seconds give
// 125000.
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
    // Stepping by n + 1 skips the newline. A last line without one leaves i at textLength + 1,
    // which also ends the loop: "AB\nC" goes 0, 3, 5.
    for (size_t i = 0; i < textLength;) {
        const char* end = static_cast<const char*>(std::memchr(text + i, '\n', textLength - i));
        const size_t n = end ? size_t(end - (text + i)) : textLength - i;
        if (tune_IsInfoLine(tune, i)) ++count;
        i += n + 1;
    }
    // Each line needs at most two terminators: after the key and after the value.
    record.strings = static_cast<char*>(std::malloc(2 * textLength + 2 * count + 2));
    record.tags = count ? static_cast<velmo_tag*>(std::calloc(count, sizeof(velmo_tag))) : nullptr;
    // At least one entry, matching the 1 that v.songs takes when no count is stated.
    const int32_t songs = tune.info.songCount > 0 ? tune.info.songCount : 1;
    record.stated = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * size_t(songs)));
    if (!record.strings || (count && !record.tags) || !record.stated) {
        api_FreeInfo(record);
        return false;
    }
    char* info = record.strings;
    std::memcpy(info, text, textLength);
    info[textLength] = '\0';
    // The cut tags follow the full text and its terminator in the same block, which is why the
    // allocation counts the text length twice.
    char* out = info + textLength + 1;
    size_t k = 0;
    for (size_t i = 0; i < textLength;) {
        const char* line = text + i;
        const char* end = static_cast<const char*>(std::memchr(line, '\n', textLength - i));
        const size_t n = end ? size_t(end - line) : textLength - i;
        // The same test as in the counting pass, so k cannot run past the entries allocated for
        // it.
        if (tune_IsInfoLine(tune, i)) {
            // Only the first space separates; later ones belong to the value. "AUTHOR Bob" has n =
            // 10 and a key of 6, leaving 3 bytes of value. A line without a space becomes a key
            // with an empty value.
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
    // Subtracting 32 turns an ASCII lowercase letter into its capital: 98 ('b') becomes 66 ('B').
    v.type = h.playerType > 0 ? static_cast<char>(h.playerType - 32) : '\0';
    v.player_address = h.playerAddress;
    v.music_address = h.musicAddress;
    v.init_address = h.initAddress;
    v.fastplay = h.fastplayLines;
    v.stereo = h.stereo ? 1 : 0;
    v.songs_stated = tune.info.songCount > 0;
    v.songs = v.songs_stated ? tune.info.songCount : 1;
    // Kept as the header states it, while default_song below is always a playable index: a stated
    // 260 with 3 songs becomes 4, then 1, and a negative one becomes 0.
    v.defsong = tune.info.defaultSong;
    // As the song start takes it: modulo 256, then modulo the song count.
    const int32_t wanted = tune.info.defaultSong < 0 ? 0 : (tune.info.defaultSong & 255);
    v.default_song = v.songs_stated ? wanted % tune.info.songCount : 0;
    // The last accepted TIME line with a length above 0.
    v.time_seconds = -1;
    for (uint32_t i = tune.times.count; i-- > 0;)
        if (tune.times.seconds[i] > 0) {
            v.time_seconds = tune.times.seconds[i];
            break;
        }
    v.tag_count = count;
    v.tags = record.tags;
    v.info_text = info;
    v.problem = api_StatusOf(problem);
    for (int32_t song = 0; song < songs; ++song) record.stated[song] = api_StatedMs(tune, song);
    v.stated_ms = record.stated;
    // Runs last because it reads the finished raw tags. The title, author, date and text tags
    // taken from it point into record.decoded, so they last only until api_FreeInfo.
    if (!tags_Decode(record.tags, count, record.decoded)) {
        api_FreeInfo(record);
        return false;
    }
    v.title = record.decoded.title;
    v.author = record.decoded.author;
    v.date = record.decoded.date;
    v.text_tag_count = record.decoded.count;
    v.text_tags = record.decoded.tags;
    v.header_cut_at = tune.headerCutAt;
    return true;
}
