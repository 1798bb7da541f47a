// SPDX-License-Identifier: MIT
// A $FF byte inside a header line ends the file there: the info says where,
// the same through a player, without one and from a file read in pieces.
#include "api_support.h"

namespace {

struct Cut {
    const char* name;
    std::string bytes;
    int64_t cutAt;  // -1: the header ends as usual
};

const std::string kCode("\xff\xff\x00\x20\x01\x20\x60\x60", 8);

std::vector<Cut> cuts() {
    const std::string start = "QEM\nTYPE B\nINIT 2000\nPLAYER 2001\n";
    // Header lines that fill more than one piece of a file read in pieces.
    std::string filler;
    while (filler.size() < 70000) filler += "COMMENT " + std::string(90, 'x') + "\n";
    return {
        {"no cut: $FF at a line start opens the segments", start + kCode, -1},
        {"no cut: the file ends in the header", start + "NAME Tune\n", -1},
        {"inside NAME", start + "NAME Tu\xffne\nAUTHOR Me\n" + kCode, int64_t(start.size() + 7)},
        {"inside INIT: the tune cannot start", "QEM\nTYPE B\nINIT 20\xff" "00\nPLAYER 2001\n", 18},
        {"a second $FF later changes nothing", start + "AB\xff\xff\nCD\xff" + kCode, int64_t(start.size() + 2)},
        {"past the first 64 KiB", start + filler + "NAME X\xff" + kCode, int64_t(start.size() + filler.size() + 6)},
    };
}

TEST(HeaderCut, OffsetOfTheByteThatEndedTheFile) {
    for (const Cut& c : cuts()) {
        SCOPED_TRACE(c.name);
        velmo_status status = VELMO_OK;
        velmo_info* info = velmo_read_info_memory(c.bytes.data(), c.bytes.size(), &status);
        ASSERT_NE(info, nullptr) << velmo_status_text(status);
        EXPECT_EQ(info->header_cut_at, c.cutAt);
        velmo_free_info(info);

        const std::string path = ::testing::TempDir() + "/header_cut.qem";
        {
            std::ofstream out(path, std::ios::binary);
            out << c.bytes;
        }
        info = velmo_read_info_file(path.c_str(), &status);
        ASSERT_NE(info, nullptr) << velmo_status_text(status);
        EXPECT_EQ(info->header_cut_at, c.cutAt) << "read from a file";
        velmo_free_info(info);
        std::remove(path.c_str());

        velmo_player* player = velmo_create();
        ASSERT_NE(player, nullptr);
        velmo_load_memory(player, c.bytes.data(), c.bytes.size());
        const velmo_info* loaded = velmo_get_info(player);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->header_cut_at, c.cutAt) << "through a player";
        velmo_close(player);
    }
}

// The cut line is not applied: NAME ending in a cut leaves no title, and a
// TYPE line cut before its letter leaves no type.
TEST(HeaderCut, TheCutLineIsNotRead) {
    const std::string named = "QEM\nTYPE B\nINIT 2000\nPLAYER 2001\nNAME Tu\xffne\n" + kCode;
    velmo_status status = VELMO_OK;
    velmo_info* info = velmo_read_info_memory(named.data(), named.size(), &status);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->title, nullptr);
    velmo_free_info(info);
    const std::string typed = "QEM\nTYPE \xff" "B\n";
    EXPECT_EQ(velmo_read_info_memory(typed.data(), typed.size(), &status), nullptr);
    EXPECT_EQ(status, VELMO_ERROR_NO_TYPE);
}

}  // namespace
