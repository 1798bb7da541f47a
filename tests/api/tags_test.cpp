// SPDX-License-Identifier: MIT
// The info's facts come from what the loader parsed, and its tags are
// decoded once: a table of tricky headers, through a player and without one.
#include "api_support.h"

namespace {

// Each row pairs extra header lines with the facts expected from them. trickyTune turns a row into
// a complete tune, and expectFacts checks the row against two infos: the one of an open player and
// the one read straight from the same bytes. Both must match the table, and so each other.
struct Tricky {
    const char* name;
    std::vector<std::string> lines;  // header lines after the type and addresses
    const char* title;               // nullptr: none
    const char* author;
    // -1 without a valid TIME line. Otherwise the last valid one counts, even beyond the song
    // count: 1:00, 0:30 and 0:10 with two songs give 10.
    int32_t timeSeconds;
    int stereo;
    // Valid TIME lines fill the songs in order and the rest stay -1. A malformed line takes no
    // slot: TIME 2 then TIME 0:45 gives song 0 45000.
    std::vector<int64_t> statedMs;   // per song
    // A repeated key keeps its first place but takes its last value. NAME, AUTHOR, DATE, SONGS,
    // TIME and STEREO lines are not expected here.
    std::vector<std::pair<std::string, std::string>> textTags;
};

std::vector<Tricky> trickyHeaders() {
    // Bytes that are not valid UTF-8 are expected as Latin-1 turned into UTF-8, so C0 becomes C3
    // 80. Some literals are split before a b, which the hex escape would otherwise take in as
    // another digit.
    return {
        {"a line that reads like the loader's time", {"Time in sec 99"}, nullptr, nullptr, -1, 0, {-1},
         {{"Time", "in sec 99"}}},
        {"a line that reads like the loader's stereo", {"In Stereo!"}, nullptr, nullptr, -1, 0, {-1},
         {{"In", "Stereo!"}}},
        {"a line that reads like the loader's song count", {"Number of songs = 7"}, nullptr, nullptr, -1, 0, {-1},
         {{"Number", "of songs = 7"}}},
        {"NAME repeated: the later wins", {"NAME First", "AUTHOR Someone", "NAME Second"}, "Second", "Someone", -1,
         0, {-1}, {}},
        {"a Latin-1 name", {"NAME Caf\xE9"}, "Caf\xC3\xA9", nullptr, -1, 0, {-1}, {}},
        {"a UTF-8 name is kept", {"NAME Caf\xC3\xA9 \xE2\x99\xAB"}, "Caf\xC3\xA9 \xE2\x99\xAB", nullptr, -1, 0, {-1}, {}},
        {"invalid UTF-8: an overlong form and a lone continuation", {"NAME a\xC0\xAF" "b\x80"},
         "a\xC3\x80\xC2\xAF" "b\xC2\x80", nullptr, -1, 0, {-1}, {}},
        {"quoted values", {"NAME \"My tune\"", "AUTHOR  \"A. Person\" ", "DATE \"1987\""}, "My tune", "A. Person",
         -1, 0, {-1}, {}},
        {"other tags once each, in first-line order, later values", {"COMMENT one", "GROUP g", "COMMENT two"},
         nullptr, nullptr, -1, 0, {-1}, {{"COMMENT", "two"}, {"GROUP", "g"}}},
        {"more TIME lines than songs", {"SONGS 2", "TIME 1:00", "TIME 0:30", "TIME 0:10"}, nullptr, nullptr, 10, 0,
         {60000, 30000}, {}},
        {"fewer TIME lines than songs, and a malformed one", {"SONGS 3", "TIME 2", "TIME 0:45"}, nullptr, nullptr,
         45, 0, {45000, -1, -1}, {}},
        {"a real STEREO line", {"STEREO", "NAME Two"}, "Two", nullptr, -1, 1, {-1}, {}},
    };
}

Bytes trickyTune(const Tricky& t) {
    std::string text = "QEM\r\nTYPE B\r\nINIT 2000\r\nPLAYER 2010\r\n";
    for (const std::string& line : t.lines) text += line + "\r\n";
    return bytesOf(text) + binaryOf(code::kInitReturn, code::kPlayerTone);
}

void expectFacts(const Tricky& t, const velmo_info& info) {
    // A null want accepts only a null pointer, so an empty string does not pass for a missing tag.
    auto same = [](const char* got, const char* want) {
        if (!want) return got == nullptr;
        return got != nullptr && std::string(got) == want;
    };
    EXPECT_TRUE(same(info.title, t.title)) << (info.title ? info.title : "(none)");
    EXPECT_TRUE(same(info.author, t.author)) << (info.author ? info.author : "(none)");
    EXPECT_EQ(info.time_seconds, t.timeSeconds);
    EXPECT_EQ(info.stereo, t.stereo);
    // Asserted before the loop indexes the array. A mismatch leaves this function but not the
    // calling test, which goes on to the other info.
    ASSERT_EQ(size_t(info.songs), t.statedMs.size());
    for (size_t s = 0; s < t.statedMs.size(); ++s) EXPECT_EQ(info.stated_ms[s], t.statedMs[s]) << "song " << s;
    ASSERT_EQ(info.text_tag_count, t.textTags.size());
    for (size_t i = 0; i < t.textTags.size(); ++i) {
        EXPECT_EQ(info.text_tags[i].key, t.textTags[i].first);
        EXPECT_EQ(info.text_tags[i].value, t.textTags[i].second);
    }
}

}  // namespace

TEST(ApiTags, TrickyHeaders) {
    for (const Tricky& t : trickyHeaders()) {
        SCOPED_TRACE(t.name);
        const Bytes bytes = trickyTune(t);
        Player p = openBytes(bytes);
        ASSERT_NE(p, nullptr);
        expectFacts(t, *velmo_get_info(p.get()));
        velmo_status status;
        OwnedInfo read(velmo_read_info_memory(bytes.data(), bytes.size(), &status));
        ASSERT_NE(read, nullptr);
        expectFacts(t, *read);
    }
}

// The raw tags and the information text stay as the file has them.
TEST(ApiTags, RawTagsStayRaw) {
    // Only the lines matter here, as the row's expected facts are not compared.
    Player p = openBytes(trickyTune({"", {"NAME \"Caf\xE9\"", "Time in sec 99", "NAME x"}, nullptr, nullptr, 0, 0, {}, {}}));
    const velmo_info* info = velmo_get_info(p.get());
    EXPECT_STREQ(info->info_text, "NAME \"Caf\xE9\"\nTime in sec 99\nNAME x\n");
    ASSERT_EQ(info->tag_count, 3u);
    EXPECT_STREQ(info->tags[0].value, "\"Caf\xE9\"");
    EXPECT_STREQ(info->tags[1].key, "Time");
    EXPECT_STREQ(info->title, "x");
}
