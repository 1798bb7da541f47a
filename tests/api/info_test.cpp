// SPDX-License-Identifier: MIT
// The info record: what velmo_get_info gives for a loaded tune and what
// velmo_read_info_* give without a player.
#include <string>
#include <utility>
#include <vector>

#include "api_support.h"

namespace {

using Tags = std::vector<std::pair<std::string, std::string>>;

// Copies keys and values into strings, so two records compare by content rather than by pointer.
// The vector keeps the record's order and any repeated key, which makes a reordered tag a
// difference too.
Tags tagsOf(const velmo_info& info) {
    Tags tags;
    for (size_t i = 0; i < info.tag_count; ++i) tags.emplace_back(info.tags[i].key, info.tags[i].value);
    return tags;
}

// Two records describe the same tune field by field.
void expectSameInfo(const velmo_info& a, const velmo_info& b) {
    // These are EXPECT checks, so one run lists every field that differs instead of stopping at
    // the first.
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.player_address, b.player_address);
    EXPECT_EQ(a.music_address, b.music_address);
    EXPECT_EQ(a.init_address, b.init_address);
    EXPECT_EQ(a.fastplay, b.fastplay);
    EXPECT_EQ(a.stereo, b.stereo);
    EXPECT_EQ(a.songs, b.songs);
    EXPECT_EQ(a.songs_stated, b.songs_stated);
    EXPECT_EQ(a.default_song, b.default_song);
    EXPECT_EQ(a.defsong, b.defsong);
    EXPECT_EQ(a.time_seconds, b.time_seconds);
    EXPECT_EQ(tagsOf(a), tagsOf(b));
    // The text is compared by characters, as each record has its own pointer; two null pointers
    // would also count as equal.
    EXPECT_STREQ(a.info_text, b.info_text);
    EXPECT_EQ(a.problem, b.problem);
}

// Every tune built here carries the same code after its header, so a difference between two of
// them comes from the header lines alone.
Bytes withCode(std::initializer_list<std::string> lines) {
    return headerOf(lines) + binaryOf(code::kInitKeepSong, code::kPlayerSweep);
}

}  // namespace

TEST(ApiInfo, EveryHeaderLine) {
    // Addresses are written in hexadecimal without a prefix, counts in decimal: PLAYER 2010 is
    // expected as 0x2010, while FASTPLAY 156 stays 156.
    const Bytes bytes = withCode({"TYPE B", "PLAYER 2010", "MUSIC 3000", "INIT 2000", "FASTPLAY 156", "STEREO",
                                  "SONGS 3", "DEFSONG 1", "TIME 1:30", "NAME My tune", "AUTHOR X", "FLAG",
                                  "DATE 2026  late", "PLAYERS 2"});
    Player p = openBytes(bytes);
    ASSERT_NE(p, nullptr);
    const velmo_info* info = velmo_get_info(p.get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->type, 'B');
    EXPECT_EQ(info->player_address, 0x2010);
    EXPECT_EQ(info->music_address, 0x3000);
    EXPECT_EQ(info->init_address, 0x2000);
    EXPECT_EQ(info->fastplay, 156);
    EXPECT_EQ(info->stereo, 1);
    EXPECT_EQ(info->songs, 3);
    EXPECT_EQ(info->songs_stated, 1);
    EXPECT_EQ(info->default_song, 1);
    EXPECT_EQ(info->defsong, 1);
    // TIME 1:30 is 1 * 60 + 30 seconds.
    EXPECT_EQ(info->time_seconds, 90);
    EXPECT_EQ(info->problem, VELMO_OK);
    // Lines that set no value are tags, split at their first space; a word
    // that only begins like a keyword is one of them.
    const Tags expectedTags = {
        {"NAME", "My tune"}, {"AUTHOR", "X"}, {"FLAG", ""}, {"DATE", "2026  late"}, {"PLAYERS", "2"}};
    // FLAG has no space to split at and gets an empty value, and the two spaces inside the DATE
    // value must survive.
    EXPECT_EQ(tagsOf(*info), expectedTags);
    // Stereo, song count and time come first in wording of their own, then the tags as the header
    // has them. The addresses, FASTPLAY and DEFSONG leave no line in this text.
    EXPECT_STREQ(info->info_text,
                 "In Stereo!\nNumber of songs = 3\nTime in sec 90\nNAME My tune\nAUTHOR X\nFLAG\n"
                 "DATE 2026  late\nPLAYERS 2\n");
    // Opening starts song 0, whatever the default song.
    EXPECT_EQ(velmo_current_song(p.get()), 0);

    // Read without a player: the same record.
    velmo_status status = VELMO_ERROR_ARGUMENT;
    // The status starts out as an error, so VELMO_OK afterwards shows that the call wrote it.
    OwnedInfo read(velmo_read_info_memory(bytes.data(), bytes.size(), &status));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(status, VELMO_OK);
    expectSameInfo(*read, *info);
    status = VELMO_ERROR_ARGUMENT;
    // If writeTempTune returns a temporary string, it lives until the end of this statement, so
    // the pointer from c_str() holds for the whole call.
    OwnedInfo fromFile(velmo_read_info_file(writeTempTune("every-line", bytes).c_str(), &status));
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(status, VELMO_OK);
    expectSameInfo(*fromFile, *info);
}

// Each row adds its lines to the same three-line header. DEFSONG 257 expects song 1, the low byte
// of 257; limiting the whole number to the last of 3 songs, or taking its remainder by 3, would
// both give 2.
TEST(ApiInfo, SongCountsDefaultSongAndTime) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        // The value -1 stands for a line that is not there. The song count is 1 without a SONGS
        // line, so songsStated is what tells a stated count from an assumed one.
        int32_t songs, songsStated, defaultSong, defsong, time, fastplay;
    } cases[] = {
        {"nothing stated", {}, 1, 0, 0, -1, -1, -1},
        {"SONGS and DEFSONG", {"SONGS 3", "DEFSONG 1"}, 3, 1, 1, 1, -1, -1},
        {"DEFSONG beyond the count", {"SONGS 3", "DEFSONG 5"}, 3, 1, 2, 5, -1, -1},
        {"DEFSONG over 255", {"SONGS 3", "DEFSONG 257"}, 3, 1, 1, 257, -1, -1},
        {"DEFSONG without SONGS", {"DEFSONG 2"}, 1, 0, 0, 2, -1, -1},
        {"SONGS alone", {"SONGS 7"}, 7, 1, 0, -1, -1, -1},
        {"TIME in seconds", {"TIME 0:45"}, 1, 0, 0, -1, 45, -1},
        {"TIME over a minute", {"TIME 2:05"}, 1, 0, 0, -1, 125, -1},
        {"FASTPLAY", {"FASTPLAY 312", "SONGS 2"}, 2, 1, 0, -1, -1, 312},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {"TYPE B", "INIT 2000", "PLAYER 2010"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        // The rows hold vectors while withCode takes an initializer list, so the header is put
        // together line by line here, each line ending in CR LF.
        Bytes bytes = headerOf({});
        for (const auto& line : lines) bytes = bytes + bytesOf(line + "\r\n");
        bytes = bytes + binaryOf(code::kInitKeepSong, code::kPlayerSweep);

        Player p = openBytes(bytes);
        ASSERT_NE(p, nullptr);
        const velmo_info* info = velmo_get_info(p.get());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->songs, c.songs);
        EXPECT_EQ(info->songs_stated, c.songsStated);
        EXPECT_EQ(info->default_song, c.defaultSong);
        EXPECT_EQ(info->defsong, c.defsong);
        EXPECT_EQ(info->time_seconds, c.time);
        EXPECT_EQ(info->fastplay, c.fastplay);
        // No row has a STEREO or MUSIC line or a tag, so these fields must keep their defaults
        // throughout.
        EXPECT_EQ(info->stereo, 0);
        EXPECT_EQ(info->music_address, -1);
        EXPECT_EQ(info->tag_count, 0u);
        OwnedInfo read(velmo_read_info_memory(bytes.data(), bytes.size(), nullptr));
        ASSERT_NE(read, nullptr);
        expectSameInfo(*read, *info);
        // Every song the count allows can be selected, and no other.
        for (int song = 0; song < c.songs; ++song) EXPECT_EQ(velmo_select_song(p.get(), song), VELMO_OK) << song;
        // Songs count from 0, so the count itself is the first number out of range: with SONGS 3,
        // songs 0 to 2 start and 3 is refused.
        EXPECT_EQ(velmo_select_song(p.get(), c.songs), VELMO_ERROR_NO_SONG);
    }
}

TEST(ApiInfo, TagBytesAsTheFileGivesThem) {
    // The name mixes a lone E9 byte, which is not valid UTF-8, with C3 A9, which is. The expected
    // value repeats the bytes, so converting either way would fail. EMPTY ends in a space, and its
    // value is still empty.
    const Bytes bytes = withCode({"TYPE B", "INIT 2000", "PLAYER 2010", "NAME Caf\xE9 \xC3\xA9t\xC3\xA9", "EMPTY "});
    OwnedInfo info(velmo_read_info_memory(bytes.data(), bytes.size(), nullptr));
    ASSERT_NE(info, nullptr);
    const Tags expected = {{"NAME", "Caf\xE9 \xC3\xA9t\xC3\xA9"}, {"EMPTY", ""}};
    EXPECT_EQ(tagsOf(*info), expected);
}

TEST(ApiInfo, BundledTunes) {
    // The table holds what differs between the tunes; type and addresses are the same for both and
    // are checked in the loop.
    const struct {
        const char* file;
        int32_t songs, stereo, time;
        Tags tags;
    } tunes[] = {
        {"demo.qem", 2, 0, 38, {{"NAME", "Morning Circuit / Night Wires"}, {"AUTHOR", "Velmo team"}, {"DATE", "2026"}}},
        {"stereo.qem", 1, 1, 13, {{"NAME", "Two Rooms"}, {"AUTHOR", "Velmo team"}, {"DATE", "2026"}}},
    };
    for (const auto& t : tunes) {
        SCOPED_TRACE(t.file);
        const std::string path = bundledTune(t.file);
        Player p = openPath(path);
        ASSERT_NE(p, nullptr);
        const velmo_info* info = velmo_get_info(p.get());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->type, 'B');
        EXPECT_EQ(info->init_address, 0x2000);
        EXPECT_EQ(info->player_address, 0x2003);
        EXPECT_EQ(info->songs, t.songs);
        EXPECT_EQ(info->songs_stated, 1);
        EXPECT_EQ(info->stereo, t.stereo);
        EXPECT_EQ(info->time_seconds, t.time);
        EXPECT_EQ(tagsOf(*info), t.tags);
        // The record is read by path and then from the same bytes in memory, and both must match
        // what the player reports.
        OwnedInfo read(velmo_read_info_file(path.c_str(), nullptr));
        ASSERT_NE(read, nullptr);
        expectSameInfo(*read, *info);
        const Bytes bytes = readFileBytes(path);
        OwnedInfo fromMemory(velmo_read_info_memory(bytes.data(), bytes.size(), nullptr));
        ASSERT_NE(fromMemory, nullptr);
        expectSameInfo(*fromMemory, *info);
    }
}

TEST(ApiInfo, UnplayableTuneIsDescribedWithItsProblem) {
    const Bytes bytes = withCode({"TYPE C", "MUSIC 3000", "SONGS 2", "NAME Half a tune"});
    velmo_status status = VELMO_ERROR_ARGUMENT;
    OwnedInfo info(velmo_read_info_memory(bytes.data(), bytes.size(), &status));
    ASSERT_NE(info, nullptr);
    // The status speaks for the reading, which succeeds; what keeps the tune from playing is in
    // the problem field.
    EXPECT_EQ(status, VELMO_OK);
    EXPECT_EQ(info->type, 'C');
    EXPECT_EQ(info->player_address, -1);
    EXPECT_EQ(info->music_address, 0x3000);
    EXPECT_EQ(info->init_address, -1);
    EXPECT_EQ(info->songs, 2);
    EXPECT_EQ(info->problem, VELMO_ERROR_C_NEEDS_PLAYER);
    EXPECT_EQ(tagsOf(*info), (Tags{{"NAME", "Half a tune"}}));

    // Loaded into a player it is described the same way.
    Player p(velmo_create());
    ASSERT_NE(p, nullptr);
    // The load fails with the same code that the record gives as its problem, yet the player still
    // has a record to hand out afterwards.
    EXPECT_EQ(velmo_load_memory(p.get(), bytes.data(), bytes.size()), VELMO_ERROR_C_NEEDS_PLAYER);
    const velmo_info* loaded = velmo_get_info(p.get());
    ASSERT_NE(loaded, nullptr);
    expectSameInfo(*loaded, *info);
}

TEST(ApiInfo, EachLoadReplacesTheRecord) {
    Player p = openBytes(songsTune());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(velmo_get_info(p.get())->songs, 3);
    const Bytes stereo = stereoTune();
    ASSERT_EQ(velmo_load_memory(p.get(), stereo.data(), stereo.size()), VELMO_OK);
    // The record is asked for again after the second load, since the pointer from before it may no
    // longer hold.
    const velmo_info* info = velmo_get_info(p.get());
    ASSERT_NE(info, nullptr);
    OwnedInfo expected(velmo_read_info_memory(stereo.data(), stereo.size(), nullptr));
    ASSERT_NE(expected, nullptr);
    expectSameInfo(*info, *expected);
    EXPECT_EQ(info->stereo, 1);
    EXPECT_EQ(info->fastplay, 156);
    // The first tune had 3 songs; a count still marked as stated here would be left over from it.
    EXPECT_EQ(info->songs_stated, 0);
    EXPECT_EQ(info->tag_count, 0u);
}
