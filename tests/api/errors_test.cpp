// SPDX-License-Identifier: MIT
// Errors at the C API: NULL arguments, files that are not tunes or cannot
// start, songs out of range, empty renders, and the status phrases.
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "api_support.h"

namespace {

// Buffers are filled with this before a render that should write nothing; a buffer that still
// equals a fresh fill proves that no sample was touched, not merely that the returned count was 0.
constexpr int16_t kPattern = 0x5A5A;

// One row for an entry that returns its status directly. The call sits in a std::function so that
// lambdas with and without captures fit one table; it runs only when the loop reaches the row, so
// anything captured by reference must still be alive then.
struct StatusCall {
    const char* call;
    std::function<velmo_status()> run;
    velmo_status expected;
};

// One row for an entry that returns a pointer and reports through a status pointer. The test runs
// each row twice, once with a status to fill and once with null, so a call must be repeatable.
struct OpenCall {
    const char* call;
    // The result has already been released when it comes back, so it may be compared with null but
    // must not be dereferenced.
    std::function<void*(velmo_status*)> run;  // frees what it opened
    velmo_status expected;
};

// Opens or reads, and frees the result at once: the tests only look at
// whether there was one.
void* opened(velmo_player* p) {
    velmo_close(p);
    return p;
}
// The overload is picked by what the library call returns, which lets player and info rows in the
// same table be written alike.
void* opened(velmo_info* info) {
    velmo_free_info(info);
    return info;
}

// The directory itself does not exist, so no leftover file can make the open succeed. At namespace
// scope the lambdas can use the path without capturing it.
const std::string kMissingFile = "/nonexistent-velmo-dir/missing.qem";

}  // namespace

// Failing entries are run from two tables, one per calling style. The entries that have no status
// to return follow one by one, and the end shows that leaving out the status does not turn a
// success into a failure.
TEST(ApiErrors, NullArgumentsToEveryEntry) {
    const Bytes tune = toneTune();
    Player p = openBytes(tune);
    ASSERT_NE(p, nullptr);

    // The player is null in each row, and the second argument varies between usable and null: a
    // missing player gives the argument error either way, even for a null path, which has its own
    // status when a player is there.
    const StatusCall statusCalls[] = {
        {"velmo_load_memory(NULL, data, size)",
         [&] { return velmo_load_memory(nullptr, tune.data(), tune.size()); }, VELMO_ERROR_ARGUMENT},
        {"velmo_load_memory(NULL, NULL, 5)", [] { return velmo_load_memory(nullptr, nullptr, 5); },
         VELMO_ERROR_ARGUMENT},
        {"velmo_load_file(NULL, path)", [] { return velmo_load_file(nullptr, "x.qem"); }, VELMO_ERROR_ARGUMENT},
        {"velmo_load_file(NULL, NULL)", [] { return velmo_load_file(nullptr, nullptr); }, VELMO_ERROR_ARGUMENT},
        {"velmo_select_song(NULL, 0)", [] { return velmo_select_song(nullptr, 0); }, VELMO_ERROR_ARGUMENT},
    };
    for (const auto& c : statusCalls) EXPECT_EQ(c.run(), c.expected) << c.call;

    // Three failures are kept apart: null data with a non-zero size is an argument error, a null
    // path is a missing file name, and a path that leads nowhere is a file that cannot be opened.
    const OpenCall openCalls[] = {
        {"velmo_open_memory(NULL, 5, &st)", [](velmo_status* st) { return opened(velmo_open_memory(nullptr, 5, st)); },
         VELMO_ERROR_ARGUMENT},
        {"velmo_open_file(NULL, &st)", [](velmo_status* st) { return opened(velmo_open_file(nullptr, st)); },
         VELMO_ERROR_NO_FILE_NAME},
        {"velmo_read_info_memory(NULL, 5, &st)",
         [](velmo_status* st) { return opened(velmo_read_info_memory(nullptr, 5, st)); }, VELMO_ERROR_ARGUMENT},
        {"velmo_read_info_file(NULL, &st)", [](velmo_status* st) { return opened(velmo_read_info_file(nullptr, st)); },
         VELMO_ERROR_NO_FILE_NAME},
        {"velmo_open_file(missing, &st)",
         [](velmo_status* st) { return opened(velmo_open_file(kMissingFile.c_str(), st)); }, VELMO_ERROR_CANNOT_OPEN},
        {"velmo_read_info_file(missing, &st)",
         [](velmo_status* st) { return opened(velmo_read_info_file(kMissingFile.c_str(), st)); },
         VELMO_ERROR_CANNOT_OPEN},
    };
    for (const auto& c : openCalls) {
        // Starts as success, so an entry that returns null without filling in the status fails the
        // comparison below.
        velmo_status status = VELMO_OK;
        EXPECT_EQ(c.run(&status), nullptr) << c.call;
        EXPECT_EQ(status, c.expected) << c.call << ": " << velmo_status_text(status);
        // Without a status to fill the failure is just the NULL result.
        EXPECT_EQ(c.run(nullptr), nullptr) << c.call << " without a status";
    }

    EXPECT_EQ(velmo_get_info(nullptr), nullptr);
    // Songs count from 0, so "no song" has to be -1; 0 would look like the first song.
    EXPECT_EQ(velmo_current_song(nullptr), -1);
    Pcm buffer(2 * 100, kPattern);
    EXPECT_EQ(velmo_render(nullptr, buffer.data(), 100), 0u);
    EXPECT_EQ(buffer, Pcm(2 * 100, kPattern));
    // Here the player is a good one with a tune, so the 0 can only come from the missing buffer.
    EXPECT_EQ(velmo_render(p.get(), nullptr, 100), 0u);
    // Both are allowed to be NULL and do nothing.
    velmo_close(nullptr);
    velmo_free_info(nullptr);

    // A success needs no status to report to.
    Player quiet(velmo_open_memory(tune.data(), tune.size(), nullptr));
    EXPECT_NE(quiet, nullptr);
    OwnedInfo info(velmo_read_info_memory(tune.data(), tune.size(), nullptr));
    EXPECT_NE(info, nullptr);
}

// A player made by velmo_create exists but holds no tune. Its queries answer as they do for a null
// player, while selecting a song reports the missing tune instead of an argument error or a song
// out of range.
TEST(ApiErrors, PlayerWithoutATune) {
    Player p(velmo_create());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(velmo_get_info(p.get()), nullptr);
    EXPECT_EQ(velmo_current_song(p.get()), -1);
    EXPECT_EQ(velmo_select_song(p.get(), 0), VELMO_ERROR_NO_TUNE);
    Pcm buffer(2 * 800, kPattern);
    EXPECT_EQ(velmo_render(p.get(), buffer.data(), 800), 0u);
    EXPECT_EQ(buffer, Pcm(2 * 800, kPattern));
}

namespace {

// One tune that must be refused, with the status and the exact phrase expected for it.
struct BadTune {
    // For a tune that can be described, the first letter must be its type letter, because
    // checkRejected compares name[0] with the type the library reports. For files that are no tune
    // the name is free text.
    std::string name;
    Bytes bytes;
    velmo_status expected;
    const char* phrase;  // velmo_status_text(expected)
};

// Adds the same two routines, at $2000 and $2010, to whatever header lines are given. The type is
// not implied: the lines must name it, and types C, D and S are built here as well.
Bytes bTune(std::initializer_list<std::string> lines) {
    return headerOf(lines) + binaryOf(code::kInitReturn, code::kPlayerTone);
}

// Tunes that parse but whose type lacks a routine address.
std::vector<BadTune> unplayableTunes() {
    // An address outside 1..65535 counts as not given. INIT 0 is below the range, and INIT 12000
    // is read as hexadecimal, 73728, which is above it; both end as a missing INIT. An address the
    // type does not require does not help either: type C with only INIT still lacks both of its
    // own, and so does type S with only MUSIC.
    return {
        {"B without INIT", bTune({"TYPE B", "PLAYER 2010"}), VELMO_ERROR_B_NEEDS_INIT, "TYPE B needs INIT"},
        {"B with INIT 0", bTune({"TYPE B", "INIT 0", "PLAYER 2010"}), VELMO_ERROR_B_NEEDS_INIT, "TYPE B needs INIT"},
        {"B with INIT beyond FFFF", bTune({"TYPE B", "INIT 12000", "PLAYER 2010"}), VELMO_ERROR_B_NEEDS_INIT,
         "TYPE B needs INIT"},
        {"B without PLAYER", bTune({"TYPE B", "INIT 2000"}), VELMO_ERROR_B_NEEDS_PLAYER, "TYPE B needs PLAYER"},
        {"B without both", bTune({"TYPE B", "SONGS 2"}), VELMO_ERROR_B_NEEDS_BOTH, "TYPE B needs INIT and PLAYER"},
        {"C without PLAYER", bTune({"TYPE C", "MUSIC 3000", "INIT 2000"}), VELMO_ERROR_C_NEEDS_PLAYER,
         "TYPE C needs PLAYER"},
        {"C without MUSIC", bTune({"TYPE C", "PLAYER 2010", "INIT 2000"}), VELMO_ERROR_C_NEEDS_MUSIC,
         "TYPE C needs MUSIC"},
        {"C without both", bTune({"TYPE C", "INIT 2000"}), VELMO_ERROR_C_NEEDS_BOTH, "TYPE C needs PLAYER and MUSIC"},
        {"D without INIT", bTune({"TYPE D", "PLAYER 2010"}), VELMO_ERROR_D_NEEDS_INIT, "TYPE D needs INIT"},
        {"D without PLAYER", bTune({"TYPE D", "INIT 2000"}), VELMO_ERROR_D_NEEDS_PLAYER, "TYPE D needs PLAYER"},
        {"D without both", bTune({"TYPE D"}), VELMO_ERROR_D_NEEDS_BOTH, "TYPE D needs INIT and PLAYER"},
        {"S without INIT", bTune({"TYPE S", "PLAYER 2010"}), VELMO_ERROR_S_NEEDS_INIT, "TYPE S needs INIT"},
        {"S without PLAYER", bTune({"TYPE S", "INIT 2000"}), VELMO_ERROR_S_NEEDS_PLAYER, "TYPE S needs PLAYER"},
        {"S without both", bTune({"TYPE S", "MUSIC 3000"}), VELMO_ERROR_S_NEEDS_BOTH, "TYPE S needs INIT and PLAYER"},
    };
}

// Files that are no tune at all.
std::vector<BadTune> nonTunes() {
    const Bytes body = binaryOf(code::kInitReturn, code::kPlayerTone);
    const char* notQem = "first line must be QEM";
    const char* noType = "no usable TYPE line";
    // The first line must be exactly QEM, so a trailing space, a repeat or a blank line before it
    // is refused. The later rows have a good first line but no TYPE line that gets applied. In the
    // last row the text "TYPE B" and its line end are the 8 data bytes of the segment
    // $3000..$3007: they are stored in memory and not read as a header line.
    return {
        {"one letter", bytesOf("Q"), VELMO_ERROR_NOT_QEM, notQem},
        {"lower-case qem", bytesOf("qem\r\nTYPE B\r\nINIT 2000\r\nPLAYER 2010\r\n") + body, VELMO_ERROR_NOT_QEM,
         notQem},
        {"QEM and a space", bytesOf("QEM \r\nTYPE B\r\nINIT 2000\r\nPLAYER 2010\r\n") + body, VELMO_ERROR_NOT_QEM,
         notQem},
        {"QEM twice on the line", bytesOf("QEMQEM\r\nTYPE B\r\n"), VELMO_ERROR_NOT_QEM, notQem},
        {"blank first line", bytesOf("\r\nQEM\r\nTYPE B\r\nINIT 2000\r\nPLAYER 2010\r\n") + body,
         VELMO_ERROR_NOT_QEM, notQem},
        {"only the binary part", body, VELMO_ERROR_NOT_QEM, notQem},
        {"no TYPE line", headerOf({"INIT 2000", "PLAYER 2010"}) + body, VELMO_ERROR_NO_TYPE, noType},
        {"unknown type letter", headerOf({"TYPE X", "INIT 2000", "PLAYER 2010"}) + body, VELMO_ERROR_NO_TYPE, noType},
        {"TYPE without a space", headerOf({"TYPEB", "INIT 2000", "PLAYER 2010"}) + body, VELMO_ERROR_NO_TYPE, noType},
        {"lower-case keyword", headerOf({"type B", "INIT 2000", "PLAYER 2010"}) + body, VELMO_ERROR_NO_TYPE, noType},
        {"TYPE line cut by $FF", bytesOf("QEM\r\nINIT 2000\r\nPLAYER 2010\r\nTYPE") + body, VELMO_ERROR_NO_TYPE,
         noType},
        {"TYPE only in the binary part", headerOf({"INIT 2000"}) + kMarker + segmentOf(0x3000, 0x3007, bytesOf("TYPE B\r\n")),
         VELMO_ERROR_NO_TYPE, noType},
    };
}

// Every way of giving the library a bad tune fails in the same way: opening
// from memory and from a file, and loading into a player that was playing.
void checkRejected(const BadTune& t, bool describable) {
    // With describable set, the tune parses but cannot start, so an info with its problem is
    // expected from the info readers and from the player after a load. Without it, those places
    // must give null. Opening, selecting and rendering must fail in both cases.
    SCOPED_TRACE(t.name);
    EXPECT_STREQ(velmo_status_text(t.expected), t.phrase);

    velmo_status status = VELMO_OK;
    Player fromMemory(velmo_open_memory(t.bytes.data(), t.bytes.size(), &status));
    EXPECT_EQ(fromMemory, nullptr);
    EXPECT_EQ(status, t.expected) << velmo_status_text(status);

    // Each call reuses the name "bad", and the path depends only on name and process, so this
    // overwrites the file of the previous case. The path is good only until the next call.
    const std::string path = writeTempTune("bad", t.bytes);
    status = VELMO_OK;
    Player fromFile(velmo_open_file(path.c_str(), &status));
    EXPECT_EQ(fromFile, nullptr);
    EXPECT_EQ(status, t.expected) << velmo_status_text(status);

    status = VELMO_OK;
    OwnedInfo info(velmo_read_info_memory(t.bytes.data(), t.bytes.size(), &status));
    OwnedInfo infoFromFile(velmo_read_info_file(path.c_str(), &status));
    if (describable) {
        // A tune that cannot start is still described, with its problem.
        ASSERT_NE(info, nullptr);
        ASSERT_NE(infoFromFile, nullptr);
        EXPECT_EQ(status, VELMO_OK);
        EXPECT_EQ(info->problem, t.expected);
        EXPECT_EQ(infoFromFile->problem, t.expected);
        EXPECT_EQ(info->type, t.name[0]);
    } else {
        EXPECT_EQ(info, nullptr);
        EXPECT_EQ(infoFromFile, nullptr);
        EXPECT_EQ(status, t.expected) << velmo_status_text(status);
    }

    // Starts from a player with a working tune, so the checks below also show that the old tune is
    // gone after the failed load and cannot be selected or rendered any more.
    Player p = openBytes(toneTune());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(velmo_load_memory(p.get(), t.bytes.data(), t.bytes.size()), t.expected);
    const velmo_info* loaded = velmo_get_info(p.get());
    // A tune that cannot start still replaces the old one as far as the info goes: the player
    // describes the new tune and its problem, although it plays nothing.
    if (describable) {
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->problem, t.expected);
        EXPECT_EQ(loaded->type, t.name[0]);
    } else {
        EXPECT_EQ(loaded, nullptr);
    }
    // Only the refusal is checked here, not which status it gives.
    EXPECT_NE(velmo_select_song(p.get(), 0), VELMO_OK);
    Pcm buffer(2 * 1000, kPattern);
    EXPECT_EQ(velmo_render(p.get(), buffer.data(), 1000), 0u);
    EXPECT_EQ(buffer, Pcm(2 * 1000, kPattern));

    // The same player plays again after a good load.
    EXPECT_EQ(velmo_load_memory(p.get(), t.bytes.data(), t.bytes.size()), t.expected);
    const Bytes good = toneTune();
    EXPECT_EQ(velmo_load_memory(p.get(), good.data(), good.size()), VELMO_OK);
    EXPECT_EQ(velmo_render(p.get(), buffer.data(), 1000), 1000u);
}

}  // namespace

TEST(ApiErrors, UnplayableTunesGiveTheirTypesProblem) {
    for (const auto& t : unplayableTunes()) checkRejected(t, true);
}

// Shows that the missing address alone caused the refusals: once the required addresses are
// present, each type opens. Type C names MUSIC 3000 although no segment stores anything there, so
// the header line is enough for the tune to be accepted.
TEST(ApiErrors, PlayableTunesOfEachType) {
    // The counterparts of the unplayable tunes, with the addresses they need.
    const std::vector<std::pair<std::string, Bytes>> tunes = {
        {"B", bTune({"TYPE B", "INIT 2000", "PLAYER 2010"})},
        {"C", bTune({"TYPE C", "PLAYER 2010", "MUSIC 3000"})},
        {"D", bTune({"TYPE D", "INIT 2000", "PLAYER 2010"})},
        {"S", bTune({"TYPE S", "INIT 2000", "PLAYER 2010"})},
    };
    for (const auto& [type, bytes] : tunes) {
        SCOPED_TRACE("TYPE " + type);
        Player p = openBytes(bytes);
        ASSERT_NE(p, nullptr);
        const velmo_info* info = velmo_get_info(p.get());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->type, type[0]);
        EXPECT_EQ(info->problem, VELMO_OK);
        // The frames got are checked inside renderFrames, call by call; 2000 frames in blocks of
        // 735 make calls of 735, 735 and 530.
        EXPECT_EQ(renderFrames(p.get(), 2000).size(), 4000u);
    }
}

TEST(ApiErrors, FilesThatAreNoTune) {
    for (const auto& t : nonTunes()) checkRejected(t, false);
}

TEST(ApiErrors, EmptyData) {
    // A real address with size 0 stands for an empty file, which is a file that is not QEM, as
    // opposed to a null pointer with a size, which is an argument error.
    const uint8_t byte = 'Q';
    velmo_status status = VELMO_OK;
    EXPECT_EQ(velmo_open_memory(&byte, 0, &status), nullptr);
    EXPECT_EQ(status, VELMO_ERROR_NOT_QEM);
    status = VELMO_OK;
    EXPECT_EQ(velmo_read_info_memory(&byte, 0, &status), nullptr);
    EXPECT_EQ(status, VELMO_ERROR_NOT_QEM);

    // No bytes behind a NULL pointer: either an argument error or an empty
    // file, but never a player.
    status = VELMO_OK;
    EXPECT_EQ(velmo_open_memory(nullptr, 0, &status), nullptr);
    EXPECT_TRUE(status == VELMO_ERROR_ARGUMENT || status == VELMO_ERROR_NOT_QEM) << velmo_status_text(status);

    const std::string path = writeTempTune("empty", {});
    status = VELMO_OK;
    EXPECT_EQ(velmo_open_file(path.c_str(), &status), nullptr);
    EXPECT_EQ(status, VELMO_ERROR_NOT_QEM);

    Player p = openBytes(toneTune());
    // Loading an empty file counts as a real load that failed, so the tune that was there is
    // dropped, unlike after a refused argument.
    EXPECT_EQ(velmo_load_memory(p.get(), &byte, 0), VELMO_ERROR_NOT_QEM);
    EXPECT_EQ(velmo_get_info(p.get()), nullptr);
    Pcm buffer(200, kPattern);
    EXPECT_EQ(velmo_render(p.get(), buffer.data(), 100), 0u);
}

// An argument error is refused before anything is touched: the tune plays on
// exactly as if the call had not been made.
TEST(ApiErrors, LoadWithNullDataChangesNothing) {
    // Both players render the same frames, but only p receives the refused call; q shows how the
    // tune goes on without it.
    Player p = openBytes(toneTune());
    Player q = openBytes(toneTune());
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    Pcm a(2 * 500), b(2 * 500);
    velmo_render(p.get(), a.data(), 500);
    velmo_render(q.get(), b.data(), 500);
    EXPECT_EQ(velmo_load_memory(p.get(), nullptr, 5), VELMO_ERROR_ARGUMENT);
    EXPECT_NE(velmo_get_info(p.get()), nullptr);
    EXPECT_EQ(velmo_current_song(p.get()), 0);
    EXPECT_EQ(velmo_render(p.get(), a.data(), 500), 500u);
    velmo_render(q.get(), b.data(), 500);
    // The second renders overwrote both buffers, so this compares frames 500 to 999, the ones
    // after the refused call.
    EXPECT_EQ(a, b);
}

TEST(ApiErrors, FailedLoadLeavesNoTune) {
    // After a load that fails for any reason other than a tune that cannot
    // start, the player holds no tune: it has no info and renders nothing.
    const Bytes notQem = bytesOf("QEMX\r\n");
    const Bytes noType = headerOf({"INIT 2000"});
    // A null path belongs here: it costs the player its tune, while null data with a size leaves
    // the tune alone, as the test above shows.
    const struct {
        const char* what;
        std::function<velmo_status(velmo_player*)> load;
        velmo_status expected;
    } loads[] = {
        {"not QEM", [&](velmo_player* p) { return velmo_load_memory(p, notQem.data(), notQem.size()); },
         VELMO_ERROR_NOT_QEM},
        {"no TYPE", [&](velmo_player* p) { return velmo_load_memory(p, noType.data(), noType.size()); },
         VELMO_ERROR_NO_TYPE},
        {"missing file", [](velmo_player* p) { return velmo_load_file(p, kMissingFile.c_str()); },
         VELMO_ERROR_CANNOT_OPEN},
        {"NULL path", [](velmo_player* p) { return velmo_load_file(p, nullptr); }, VELMO_ERROR_NO_FILE_NAME},
    };
    for (const auto& load : loads) {
        SCOPED_TRACE(load.what);
        // A new player for each case, so that the tune is known to be there before the load and
        // its loss is due to this load alone.
        Player p = openBytes(toneTune());
        ASSERT_NE(p, nullptr);
        const velmo_status got = load.load(p.get());
        EXPECT_EQ(got, load.expected) << velmo_status_text(got);
        EXPECT_EQ(velmo_get_info(p.get()), nullptr);
        EXPECT_EQ(velmo_current_song(p.get()), -1);
        Pcm buffer(2 * 500, kPattern);
        EXPECT_EQ(velmo_render(p.get(), buffer.data(), 500), 0u);
        EXPECT_EQ(buffer, Pcm(2 * 500, kPattern));
    }
}

namespace {

// Where a text starts inside the bytes.
size_t offsetOf(const Bytes& bytes, const std::string& text) {
    // Finds the first occurrence. A text that is missing fails the test but does not stop it, and
    // the offset returned is then the size of the bytes.
    const auto it = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    EXPECT_NE(it, bytes.end()) << text;
    return static_cast<size_t>(it - bytes.begin());
}

// The length must not be greater than the size of the bytes.
Bytes cut(const Bytes& bytes, size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

}  // namespace

// The offsets are worked out from the layout of the tone tune. Its header takes 5 + 8 + 11 + 13 =
// 37 bytes, INIT's data starts at 37 + 2 + 4 = 43, the next segment header at 44 and PLAYER's data
// at 48; with 11 bytes of code the file has 59.
TEST(ApiErrors, TruncatedTune) {
    const Bytes full = toneTune();
    const size_t headerEnd = offsetOf(full, "PLAYER 2010\r\n") + 13;  // the marker follows
    const size_t initData = headerEnd + 2 + 4;                        // INIT's segment header
    const size_t playerHeader = initData + code::kInitReturn.size();
    const size_t playerData = playerHeader + 4;
    // Stops the test if the layout is not the one assumed, since each cut below would then fall in
    // some other place than its label says.
    ASSERT_EQ(full.size(), playerData + code::kPlayerTone.size());

    // Cut in the text part: the reading ends before the tune is complete.
    const struct {
        // A header line counts only once its line end has been read. "TYPE B" without one leaves
        // the tune with no type, a cut in the INIT line leaves both addresses missing, and a cut
        // in the PLAYER line leaves only PLAYER missing.
        const char* where;
        size_t length;
        velmo_status expected;
    } textCuts[] = {
        {"inside the QEM line", 2, VELMO_ERROR_NOT_QEM},
        {"QEM without its line end", 3, VELMO_ERROR_NOT_QEM},
        {"after the QEM line", 5, VELMO_ERROR_NO_TYPE},
        {"inside the TYPE line", offsetOf(full, "TYPE B") + 3, VELMO_ERROR_NO_TYPE},
        {"TYPE line without its line end", offsetOf(full, "TYPE B") + 6, VELMO_ERROR_NO_TYPE},
        {"inside the INIT line", offsetOf(full, "INIT 2000") + 6, VELMO_ERROR_B_NEEDS_BOTH},
        {"inside the PLAYER line", offsetOf(full, "PLAYER 2010") + 8, VELMO_ERROR_B_NEEDS_PLAYER},
    };
    for (const auto& c : textCuts) {
        SCOPED_TRACE(c.where);
        const Bytes bytes = cut(full, c.length);
        velmo_status status = VELMO_OK;
        EXPECT_EQ(velmo_open_memory(bytes.data(), bytes.size(), &status), nullptr);
        EXPECT_EQ(status, c.expected) << velmo_status_text(status);
    }

    // Cut in the binary part: the tune loads with what its segments stored,
    // over the blank memory, and plays as a file that has the same memory.
    Bytes zeroTail = full;
    // Keeps the first 5 bytes of PLAYER, LDA #$40 and STA $D200, and clears the other 6. A file
    // cut at that point must leave the same memory, since the bytes it never stored are still
    // blank.
    std::fill(zeroTail.begin() + playerData + 5, zeroTail.end(), 0);
    Bytes zeroTailOfOne = full;
    zeroTailOfOne.back() = 0;
    const struct {
        const char* where;
        size_t length;
        // A file expected to leave the same memory as the cut one. Cuts in the marker or in the
        // first segment header have stored nothing, so they match the bare header; a cut in the
        // second segment header matches a file that ends after INIT's data.
        Bytes sameAs;
    } binaryCuts[] = {
        {"at the end of the header", headerEnd, cut(full, headerEnd)},
        {"inside the marker", headerEnd + 1, cut(full, headerEnd)},
        {"inside a segment header", headerEnd + 2 + 3, cut(full, headerEnd)},
        {"after a segment header", initData, cut(full, headerEnd)},
        {"inside the next segment header", playerHeader + 2, cut(full, playerHeader)},
        {"inside a segment's data", playerData + 5, zeroTail},
        {"one byte before a segment's end", full.size() - 1, zeroTailOfOne},
    };
    for (const auto& c : binaryCuts) {
        SCOPED_TRACE(c.where);
        Player truncated = openBytes(cut(full, c.length));
        Player same = openBytes(c.sameAs);
        ASSERT_NE(truncated, nullptr);
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(renderFrames(truncated.get(), 4410), renderFrames(same.get(), 4410));
    }
    // The complete tune is not one of them: the missing bytes matter.
    Player whole = openBytes(full);
    Player shortened = openBytes(zeroTail);
    // The cleared tail held the write to $D201, so the two must sound different; without this
    // check, the equal renders above could also come from tunes that all sound the same.
    EXPECT_NE(renderFrames(whole.get(), 4410), renderFrames(shortened.get(), 4410));
}

TEST(ApiErrors, SongOutOfRangeChangesNothing) {
    const std::vector<std::pair<std::string, Bytes>> tunes = {
        {"in-memory three songs", songsTune()},
        {"demo.qem", readFileBytes(bundledTune("demo.qem"))},
    };
    for (const auto& [name, bytes] : tunes) {
        SCOPED_TRACE(name);
        Player reference = openBytes(bytes);
        Player p = openBytes(bytes);
        ASSERT_NE(reference, nullptr);
        ASSERT_NE(p, nullptr);
        const int songs = velmo_get_info(p.get())->songs;
        // The test stays on song 1, so the tune needs at least songs 0 and 1.
        ASSERT_GE(songs, 2);
        ASSERT_EQ(velmo_select_song(reference.get(), 1), VELMO_OK);
        ASSERT_EQ(velmo_select_song(p.get(), 1), VELMO_OK);
        EXPECT_EQ(renderFrames(reference.get(), 22050), renderFrames(p.get(), 22050));

        // Songs run from 0 to songs - 1, so the count itself is the first number out of range. 256
        // and 257 would become 0 and 1 if the number were cut to one byte, and 257 would then pass
        // for the song already playing.
        for (int bad : {-1, songs, songs + 1, 256, 256 + 1, 1000, INT_MAX, INT_MIN}) {
            EXPECT_EQ(velmo_select_song(p.get(), bad), VELMO_ERROR_NO_SONG) << bad;
            EXPECT_EQ(velmo_current_song(p.get()), 1) << bad;
        }
        EXPECT_STREQ(velmo_status_text(VELMO_ERROR_NO_SONG), "no such song");
        EXPECT_EQ(velmo_get_info(p.get())->songs, songs);
        // The song runs on as if the calls had not been made.
        const Pcm expected = renderFrames(reference.get(), 44100);
        const Pcm got = renderFrames(p.get(), 44100);
        EXPECT_EQ(got, expected) << "first difference at frame " << firstDifference(got, expected);
        // Two silent renders would also be equal, so the song must be heard for the comparison to
        // mean anything.
        EXPECT_FALSE(isSilent(got));
    }
}

TEST(ApiErrors, ZeroFramesWriteNothing) {
    Player reference = openBytes(songsTune());
    Player p = openBytes(songsTune());
    ASSERT_NE(p, nullptr);
    // Both players are first moved into the song by the same 1000 frames, so a zero-frame call
    // that restarted or advanced p would show in the last comparison.
    renderFrames(reference.get(), 1000);
    renderFrames(p.get(), 1000);
    Pcm buffer(2 * 64, kPattern);
    EXPECT_EQ(velmo_render(p.get(), buffer.data(), 0), 0u);
    EXPECT_EQ(buffer, Pcm(2 * 64, kPattern));
    // Nor does it move the song on.
    EXPECT_EQ(renderFrames(p.get(), 5000), renderFrames(reference.get(), 5000));
}

TEST(ApiErrors, RenderWritesExactlyTheFramesAsked) {
    // Two players in step, rendering into buffers filled with different
    // patterns: where both buffers agree the render wrote, and beyond the
    // frames asked for each keeps its pattern.
    constexpr size_t kGuard = 64;
    Player a = openBytes(stereoTune());
    Player b = openBytes(stereoTune());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The sizes lie on and one to either side of 735, the block renderFrames uses by default, and
    // of twice that, 1470. The players are not restarted between sizes, so each render also begins
    // where the previous one stopped.
    for (size_t frames : {1u, 2u, 734u, 735u, 736u, 1469u, 1470u, 1471u, 5000u}) {
        SCOPED_TRACE(frames);
        Pcm first(2 * frames + kGuard, 0x5A5A);
        // -0x5A5B is the bitwise complement of 0x5A5A, so a sample that neither render wrote
        // differs between the buffers and fails the comparison.
        Pcm second(2 * frames + kGuard, -0x5A5B);
        EXPECT_EQ(velmo_render(a.get(), first.data(), frames), frames);
        EXPECT_EQ(velmo_render(b.get(), second.data(), frames), frames);
        EXPECT_TRUE(std::equal(first.begin(), first.begin() + 2 * frames, second.begin()));
        // The last 64 samples lie beyond the frames asked for; each buffer is compared with its
        // own pattern, so a write past the end shows up.
        EXPECT_EQ(Pcm(first.begin() + 2 * frames, first.end()), Pcm(kGuard, 0x5A5A));
        EXPECT_EQ(Pcm(second.begin() + 2 * frames, second.end()), Pcm(kGuard, -0x5A5B));
    }
}

TEST(ApiErrors, EveryStatusHasItsOwnPhrase) {
    const std::pair<velmo_status, const char*> statuses[] = {
        {VELMO_OK, nullptr},  // a phrase, but none the header names
        {VELMO_ERROR_ARGUMENT, "invalid argument"},
        {VELMO_ERROR_MEMORY, "out of memory"},
        {VELMO_ERROR_NO_FILE_NAME, "no file name"},
        {VELMO_ERROR_CANNOT_OPEN, "cannot open file"},
        {VELMO_ERROR_NOT_QEM, "first line must be QEM"},
        {VELMO_ERROR_NO_TYPE, "no usable TYPE line"},
        {VELMO_ERROR_B_NEEDS_INIT, "TYPE B needs INIT"},
        {VELMO_ERROR_B_NEEDS_PLAYER, "TYPE B needs PLAYER"},
        {VELMO_ERROR_B_NEEDS_BOTH, "TYPE B needs INIT and PLAYER"},
        {VELMO_ERROR_C_NEEDS_PLAYER, "TYPE C needs PLAYER"},
        {VELMO_ERROR_C_NEEDS_MUSIC, "TYPE C needs MUSIC"},
        {VELMO_ERROR_C_NEEDS_BOTH, "TYPE C needs PLAYER and MUSIC"},
        {VELMO_ERROR_D_NEEDS_INIT, "TYPE D needs INIT"},
        {VELMO_ERROR_D_NEEDS_PLAYER, "TYPE D needs PLAYER"},
        {VELMO_ERROR_D_NEEDS_BOTH, "TYPE D needs INIT and PLAYER"},
        {VELMO_ERROR_S_NEEDS_INIT, "TYPE S needs INIT"},
        {VELMO_ERROR_S_NEEDS_PLAYER, "TYPE S needs PLAYER"},
        {VELMO_ERROR_S_NEEDS_BOTH, "TYPE S needs INIT and PLAYER"},
        {VELMO_ERROR_NO_SONG, "no such song"},
        {VELMO_ERROR_NO_TUNE, "no tune loaded"},
    };
    // The list is the whole enumeration, in order.
    ASSERT_EQ(std::size(statuses), static_cast<size_t>(VELMO_ERROR_NO_TUNE) + 1);
    std::set<std::string> seen;
    for (size_t i = 0; i < std::size(statuses); ++i) {
        const auto& [status, phrase] = statuses[i];
        // The value must equal the position in the table. Together with the size check above, this
        // leaves no gap and no status out of order up to VELMO_ERROR_NO_TUNE.
        EXPECT_EQ(static_cast<size_t>(status), i);
        const char* text = velmo_status_text(status);
        // Stops here on null, because the length and the set insertion below read the text.
        ASSERT_NE(text, nullptr) << status;
        EXPECT_GT(std::strlen(text), 0u) << status;
        if (phrase) {
            EXPECT_STREQ(text, phrase) << status;
        }
        EXPECT_TRUE(seen.insert(text).second) << "\"" << text << "\" is given twice";
    }
    // Only VELMO_OK has no fixed phrase in the table, so this is what keeps it from answering with
    // the text meant for unknown values.
    EXPECT_EQ(seen.count("unknown status"), 0u);
    // The first value is the one just after the last status: a status added at the end with its
    // own phrase fails here until the table is extended. The others lie far outside or below the
    // enumeration.
    for (int unknown : {static_cast<int>(VELMO_ERROR_NO_TUNE) + 1, 100, 100000, -1, INT_MIN})
        EXPECT_STREQ(velmo_status_text(static_cast<velmo_status>(unknown)), "unknown status") << unknown;
}
