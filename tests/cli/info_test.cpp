// velmo info: text and JSON descriptions of a tune's header.
#include <gtest/gtest.h>

#include "cli_support.h"

TEST(CliInfo, TextListsHeaderValuesAndInformationLines) {
    RunResult r = runVelmo({"info", fixture("beeps.qem")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string expected = fixture("beeps.qem") +
                           "\n"
                           "  type:      B\n"
                           "  player:    $2020\n"
                           "  music:     -\n"
                           "  init:      $2000\n"
                           "  fastplay:  -\n"
                           "  stereo:    no\n"
                           "  songs:     3\n"
                           "  default:   song 2\n"
                           "  time:      0:03\n"
                           "  song 1:    0:03 stated; loops from 0:00 every 0:05.1\n"
                           "  song 2:    0:10.3 loop, fade 0:10; loops from 0:00 every 0:05.1\n"
                           "  song 3:    0:10.3 loop, fade 0:10; loops from 0:00 every 0:05.1\n"
                           "  info:      NAME Rising beeps\n"
                           "  info:      AUTHOR Velmo tests\n"
                           "  info:      DATE 2026\n";
    EXPECT_EQ(r.out, expected);
}

// Both fixtures step a pitch once a frame with an 8-bit counter: a loop of
// 256 periods (5.13 s) from the start; two passes make 10.27 s.
std::string beepsSong(int song, const char* stated, const char* length, const char* fade, const char* source) {
    return "{\"song\":" + std::to_string(song) + ",\"stated_ms\":" + stated +
           ",\"detected\":{\"kind\":\"loop\",\"loop_start_ms\":0,\"loop_length_ms\":5134,\"loop_start_periods\":0,"
           "\"loop_periods\":256,\"searched_ms\":5154},\"length_ms\":" +
           length + ",\"fade_ms\":" + fade + ",\"source\":\"" + source + "\"}";
}

TEST(CliInfo, JsonIsOneObjectPerFile) {
    RunResult r = runVelmo({"info", "--json", fixture("beeps.qem"), fixture("stereo.qem")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string beeps = "{\"file\":\"" + fixture("beeps.qem") +
                        "\",\"type\":\"B\",\"player\":8224,\"music\":null,\"init\":8192,\"fastplay\":null,"
                        "\"stereo\":false,\"songs\":3,\"default_song\":2,\"defsong\":1,\"time\":3,"
                        "\"info\":[\"NAME Rising beeps\",\"AUTHOR Velmo tests\",\"DATE 2026\"],"
                        "\"playable\":true,\"problem\":null,\"song_lengths\":[" +
                        beepsSong(1, "3000", "3000", "0", "stated") + "," + beepsSong(2, "null", "10269", "10000", "loop") +
                        "," + beepsSong(3, "null", "10269", "10000", "loop") + "]}\n";
    std::string stereo = "{\"file\":\"" + fixture("stereo.qem") +
                         "\",\"type\":\"B\",\"player\":8240,\"music\":null,\"init\":8192,\"fastplay\":null,"
                         "\"stereo\":true,\"songs\":1,\"default_song\":1,\"defsong\":null,\"time\":null,"
                         "\"info\":[\"NAME Two chips\"],\"playable\":true,\"problem\":null,\"song_lengths\":[" +
                         beepsSong(1, "null", "10269", "10000", "loop") + "]}\n";
    EXPECT_EQ(r.out, beeps + stereo);
}

TEST(CliInfo, JsonEscapesEveryAwkwardByte) {
    TempDir dir;
    // Quote, backslash, tab, an escape character, valid UTF-8 (e with acute) and a lone Latin-1 byte.
    writeFile(dir / "odd.qem", std::string("QEM\nNAME \"A\\B\"\tC\x1b\nAUTHOR Caf\xc3\xa9 \xe9\nTYPE C\n"
                                           "PLAYER 3000\nMUSIC 4000\nFASTPLAY 156\nTIME 1:05\n"));
    RunResult r = runVelmo({"info", "--json", dir / "odd.qem"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"info\":[\"NAME \\\"A\\\\B\\\"\\tC\\u001b\",\"AUTHOR Caf\xc3\xa9 \\u00e9\"]"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"type\":\"C\",\"player\":12288,\"music\":16384,\"init\":null,\"fastplay\":156"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"time\":65"), std::string::npos) << r.out;
    // The text form keeps the terminal safe from the control character.
    RunResult text = runVelmo({"info", dir / "odd.qem"});
    EXPECT_NE(text.out.find("info:      NAME \"A\\B\"\tC?\n"), std::string::npos) << text.out;
}

TEST(CliInfo, TuneThatCannotStartIsDescribedWithItsProblem) {
    TempDir dir;
    writeFile(dir / "noinit.qem", "QEM\nTYPE B\nPLAYER 2000\nSONGS 2\nTIME 1:05\n");
    RunResult r = runVelmo({"info", "--json", dir / "noinit.qem"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"playable\":false,\"problem\":\"TYPE B needs INIT\""), std::string::npos) << r.out;
    // Its stated lengths, and nothing played.
    EXPECT_NE(r.out.find("\"song_lengths\":[{\"song\":1,\"stated_ms\":65000,\"detected\":null,\"length_ms\":null,"
                         "\"fade_ms\":null,\"source\":null},{\"song\":2,\"stated_ms\":null,"),
              std::string::npos)
        << r.out;
    RunResult text = runVelmo({"info", dir / "noinit.qem"});
    EXPECT_NE(text.out.find("  song 1:    1:05 stated\n  song 2:    -\n"), std::string::npos) << text.out;
}

// The bundled demo: song 1 states 0:38 and loops after an intro of 7.7 s,
// song 2 loops from its start every 35.9 s and plays two passes.
TEST(CliInfo, SongLengthsOfTheDemo) {
    std::string demo = std::string(TUNES_DIR) + "/demo.qem";
    if (!fileExists(demo)) GTEST_SKIP() << demo << " is not built yet";
    RunResult r = runVelmo({"info", demo});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  song 1:    0:38 stated; loops from 0:07.7 every 0:30.8\n"
                         "  song 2:    1:11.9 loop, fade 0:10; loops from 0:00 every 0:35.9\n"),
              std::string::npos)
        << r.out;
}

TEST(CliInfo, BadFilesAreReportedAndTheRestStillListed) {
    TempDir dir;
    writeFile(dir / "bad.qem", "QEMU\nTYPE B\n");
    RunResult r = runVelmo({"info", dir / "bad.qem", fixture("beeps.qem")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmo: " + (dir / "bad.qem") + ": first line must be QEM\n");
    EXPECT_EQ(r.out.rfind(fixture("beeps.qem") + "\n", 0), 0u) << r.out;
}

TEST(CliInfo, BundledDemoTunes) {
    for (const char* name : {"demo.qem", "stereo.qem"}) {
        std::string path = std::string(TUNES_DIR) + "/" + name;
        if (!fileExists(path)) GTEST_SKIP() << path << " is not built yet";
        RunResult r = runVelmo({"info", "--json", path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\"playable\":true"), std::string::npos) << r.out;
    }
}
