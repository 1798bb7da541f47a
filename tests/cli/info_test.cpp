// SPDX-License-Identifier: MIT
// velmo info: text and JSON descriptions of a tune's header.
#include <gtest/gtest.h>

#include "cli_support.h"

// Runs the velmo binary's info command and checks its exit status, standard output and standard
// error against expected strings. Input is either a ready fixture or a small tune that a test
// writes into its own TempDir, so the tests share no files they change and can run in any order.
// Text output and JSON are checked side by side, since the two forms show the same facts with
// different units, numbering and escaping. Fixed layouts are compared whole, while longer or
// variable output is searched for telling pieces. Tests on the bundled tunes skip themselves when
// those tunes are not there.
TEST(CliInfo, TextListsHeaderValuesAndInformationLines) {
    RunResult r = runVelmo({"info", fixture("beeps.qem")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The comparison covers the whole output, so a changed label, column width or line order fails
    // here. Absent values print as "-", and addresses print in hex with a dollar sign.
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
                           "  title:     Rising beeps\n"
                           "  author:    Velmo tests\n"
                           "  date:      2026\n"
                           "  song 1:    0:03 stated; loops from 0:00 every 0:05.1\n"
                           "  song 2:    0:10.3 loop, fade 0:10; loops from 0:00 every 0:05.1\n"
                           "  song 3:    0:10.3 loop, fade 0:10; loops from 0:00 every 0:05.1\n";
    EXPECT_EQ(r.out, expected);
}

// Both fixtures step a pitch once a frame with an 8-bit counter: a loop of
// 256 periods (5.13 s) from the start; two passes make 10.27 s.
std::string beepsSong(int song, const char* stated, const char* length, const char* fade, const char* source) {
    // The stated, length and fade arguments are pasted in without quotes, so a caller passes
    // either digits or the word null; only source is quoted. The expected length of 10269 ms is
    // not twice the printed 5134, which would be 10268, so the two passes must not be computed
    // from the rounded loop length.
    return "{\"song\":" + std::to_string(song) + ",\"stated_ms\":" + stated +
           ",\"detected\":{\"kind\":\"loop\",\"loop_start_ms\":0,\"loop_length_ms\":5134,\"loop_start_periods\":0,"
           "\"loop_periods\":256,\"searched_ms\":5154},\"length_ms\":" +
           length + ",\"fade_ms\":" + fade + ",\"source\":\"" + source + "\"}";
}

TEST(CliInfo, JsonIsOneObjectPerFile) {
    // Two files give two JSON lines in argument order, each ended by a newline, with no array
    // around them.
    RunResult r = runVelmo({"info", "--json", fixture("beeps.qem"), fixture("stereo.qem")});
    ASSERT_EQ(r.status, 0) << r.err;
    // JSON gives addresses in decimal: $2020 in the text form is 8224 here. The default song
    // appears twice, as the zero-based header number (defsong 1) and as the one-based song number
    // used elsewhere (default_song 2). Likewise time is in seconds, while stated_ms is in
    // milliseconds.
    std::string beeps = "{\"file\":\"" + fixture("beeps.qem") +
                        "\",\"type\":\"B\",\"player\":8224,\"music\":null,\"init\":8192,\"fastplay\":null,"
                        "\"stereo\":false,\"songs\":3,\"default_song\":2,\"defsong\":1,\"time\":3,"
                        "\"title\":\"Rising beeps\",\"author\":\"Velmo tests\",\"date\":\"2026\",\"info\":[],"
                        "\"playable\":true,\"problem\":null,\"header_cut\":null,\"song_lengths\":[" +
                        beepsSong(1, "3000", "3000", "0", "stated") + "," + beepsSong(2, "null", "10269", "10000", "loop") +
                        "," + beepsSong(3, "null", "10269", "10000", "loop") + "],\"not_measured\":[]}\n";
    // Tags the header does not have come out as null, not as empty strings or zero. The default
    // song is still given: defsong is null, but default_song falls back to 1.
    std::string stereo = "{\"file\":\"" + fixture("stereo.qem") +
                         "\",\"type\":\"B\",\"player\":8240,\"music\":null,\"init\":8192,\"fastplay\":null,"
                         "\"stereo\":true,\"songs\":1,\"default_song\":1,\"defsong\":null,\"time\":null,"
                         "\"title\":\"Two chips\",\"author\":null,\"date\":null,\"info\":[],\"playable\":true,\"problem\":null,\"header_cut\":null,\"song_lengths\":[" +
                         beepsSong(1, "null", "10269", "10000", "loop") + "],\"not_measured\":[]}\n";
    EXPECT_EQ(r.out, beeps + stereo);
}

// Follows the same awkward bytes through both output forms: JSON must escape them so that the line
// stays parseable, while the text form prints quotes and backslashes as they are.
TEST(CliInfo, JsonEscapesEveryAwkwardByte) {
    TempDir dir;
    // Quote, backslash, tab and an escape character in a tag, and a line of its own kind.
    writeFile(dir / "odd.qem", std::string("QEM\nNAME \"A\\B\"\tC\x1b\nCOMMENT x\"y\\z\nTYPE C\n"
                                           "PLAYER 3000\nMUSIC 4000\nFASTPLAY 156\nTIME 1:05\n"));
    RunResult r = runVelmo({"info", "--json", dir / "odd.qem"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The title keeps its quotes because they do not enclose the whole value: a tab and more text
    // follow the second one. Compare the "quoted" case in TrickyHeaders, where the enclosing
    // quotes are removed. The COMMENT line is not a known tag, so it lands in info whole, keyword
    // included.
    EXPECT_NE(r.out.find("\"title\":\"\\\"A\\\\B\\\"\\tC\\u001b\",\"author\":null,\"date\":null,"
                         "\"info\":[\"COMMENT x\\\"y\\\\z\"]"),
              std::string::npos)
        << r.out;
    // PLAYER and MUSIC are read as hex, so 3000 becomes 12288 and 4000 becomes 16384, but FASTPLAY
    // is decimal and stays 156.
    EXPECT_NE(r.out.find("\"type\":\"C\",\"player\":12288,\"music\":16384,\"init\":null,\"fastplay\":156"),
              std::string::npos)
        << r.out;
    // 1:05 is one minute and five seconds, 60 + 5 = 65.
    EXPECT_NE(r.out.find("\"time\":65"), std::string::npos) << r.out;
    // The text form keeps the terminal safe from the control character.
    RunResult text = runVelmo({"info", dir / "odd.qem"});
    EXPECT_NE(text.out.find("title:     \"A\\B\"\tC?\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("info:      COMMENT x\"y\\z\n"), std::string::npos) << text.out;
}

// Headers that are easy to misread, through `velmo info --json`: every
// value is the library's (its tags decoded once, its facts from the
// parse), none is read back from the information text.
TEST(CliInfo, TrickyHeaders) {
    struct Case {
        // Printed by SCOPED_TRACE with a failure, to tell which row of the table it came from.
        const char* what;
        std::string header;                 // lines between QEM and the TYPE line
        // Each piece is searched for on its own, so their order is not checked. A trailing comma
        // in a piece pins the end of the value, so that a longer one cannot match.
        std::vector<std::string> expected;  // pieces of the JSON line
    };
    // Bytes that do not form valid UTF-8 are taken one by one as Latin-1: a lone E9 becomes C3 A9,
    // and C3 before "(" becomes C3 83 with the bracket kept. Valid sequences pass unchanged. TIME
    // lines belong to songs in order, so 2:05 gives song 2 125000 ms; a surplus TIME line is
    // dropped without showing up in info, and a song without one gets null.
    const Case cases[] = {
        {"a line that reads like the stated time", "Time in sec 99\nSONGS 2\n",
         {"\"time\":null,", "\"info\":[\"Time in sec 99\"]", "{\"song\":1,\"stated_ms\":null,",
          "{\"song\":2,\"stated_ms\":null,"}},
        {"a line that reads like stereo in a mono tune", "In Stereo!\n",
         {"\"stereo\":false,", "\"info\":[\"In Stereo!\"]"}},
        {"NAME twice: the later wins", "NAME First\nAUTHOR Me\nNAME Second\n",
         {"\"title\":\"Second\",\"author\":\"Me\",\"date\":null,\"info\":[]"}},
        {"Latin-1", "NAME Caf\xe9\n", {"\"title\":\"Caf\xc3\xa9\","}},
        {"UTF-8 kept", "NAME Caf\xc3\xa9 \xe2\x99\xab\n", {"\"title\":\"Caf\xc3\xa9 \xe2\x99\xab\","}},
        {"invalid UTF-8: a cut sequence, an overlong form", "NAME A\xc3(\nAUTHOR \xc0\xaf\n",
         {"\"title\":\"A\xc3\x83(\",\"author\":\"\xc3\x80\xc2\xaf\","}},
        {"quoted", "NAME \"My tune\"\nDATE  \"1987\" \n", {"\"title\":\"My tune\",", "\"date\":\"1987\","}},
        {"more TIME lines than songs", "SONGS 2\nTIME 1:00\nTIME 2:05\nTIME 3:00\n",
         {"\"songs\":2,", "{\"song\":1,\"stated_ms\":60000,", "{\"song\":2,\"stated_ms\":125000,", "\"info\":[]"}},
        {"fewer TIME lines than songs", "SONGS 3\nTIME 0:10\n",
         {"{\"song\":1,\"stated_ms\":10000,", "{\"song\":2,\"stated_ms\":null,", "{\"song\":3,\"stated_ms\":null,"}},
    };
    // A tune that plays silence: INIT and PLAYER return at once.
    const std::string code = std::string("\xff\xff\x00\x20\x01\x20\x60\x60", 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The case's lines go after QEM, which has to be the first line, and each must bring its
        // own newline, or it would run into TYPE. The code contains a zero byte, so it is joined
        // as a std::string of known length, not as a C string.
        writeFile(dir / "t.qem", "QEM\n" + c.header + "TYPE B\nINIT 2000\nPLAYER 2001\n" + code);
        RunResult r = runVelmo({"info", "--json", dir / "t.qem"});
        // A failed ASSERT returns from the test body, so the remaining cases are not run; the
        // EXPECT checks below let the loop go on.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\"playable\":true"), std::string::npos) << r.out;
        for (const std::string& piece : c.expected) EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
    }
}

// A tune that cannot be played is still a readable file, so info exits with 0 and puts the reason
// in the problem field.
TEST(CliInfo, TuneThatCannotStartIsDescribedWithItsProblem) {
    TempDir dir;
    // TYPE B without an INIT line makes the tune unplayable. One TIME line for two songs shows a
    // stated and an unstated length side by side.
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
    // The text form shows the stated length alone, with no loop after it, and a dash for the song
    // about which nothing is known.
    EXPECT_NE(text.out.find("  song 1:    1:05 stated\n  song 2:    -\n"), std::string::npos) << text.out;
}

// The bundled demo: song 1 states 0:38 and loops after an intro of 7.7 s,
// song 2 loops from its start every 35.9 s and plays two passes.
TEST(CliInfo, SongLengthsOfTheDemo) {
    std::string demo = std::string(TUNES_DIR) + "/demo.qem";
    if (!fileExists(demo)) GTEST_SKIP() << demo << " is not built yet";
    RunResult r = runVelmo({"info", demo});
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the song lines are compared, so the demo's other header lines may change freely. Song
    // 2's 1:11.9 is two passes of a loop shown as 0:35.9; doubling the rounded figure would give
    // 1:11.8.
    EXPECT_NE(r.out.find("  song 1:    0:38 stated; loops from 0:07.7 every 0:30.8\n"
                         "  song 2:    1:11.9 loop, fade 0:10; loops from 0:00 every 0:35.9\n"),
              std::string::npos)
        << r.out;
}

TEST(CliInfo, BadFilesAreReportedAndTheRestStillListed) {
    TempDir dir;
    // QEMU begins with QEM, so this also checks that the first line must match as a whole and not
    // just by its start.
    writeFile(dir / "bad.qem", "QEMU\nTYPE B\n");
    RunResult r = runVelmo({"info", dir / "bad.qem", fixture("beeps.qem")});
    // One bad file is enough for exit status 1, even though the other file is described normally.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmo: " + (dir / "bad.qem") + ": first line must be QEM\n");
    // rfind with position 0 tests for a prefix: output must begin with the good file's name, so
    // nothing about the bad one was printed there.
    EXPECT_EQ(r.out.rfind(fixture("beeps.qem") + "\n", 0), 0u) << r.out;
}

TEST(CliInfo, BundledDemoTunes) {
    for (const char* name : {"demo.qem", "stereo.qem"}) {
        std::string path = std::string(TUNES_DIR) + "/" + name;
        // GTEST_SKIP returns from the test body, so the first absent tune ends the loop as well.
        if (!fileExists(path)) GTEST_SKIP() << path << " is not built yet";
        RunResult r = runVelmo({"info", "--json", path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\"playable\":true"), std::string::npos) << r.out;
    }
}

namespace {

// A tune that plays silence: INIT and PLAYER return at once.
const std::string kSilentCode("\xff\xff\x00\x20\x01\x20\x60\x60", 8);

// The header argument is zero or more complete lines, each with its newline, because TYPE is
// appended directly to it.
std::string silentTune(const std::string& header) {
    return "QEM\n" + header + "TYPE B\nINIT 2000\nPLAYER 2001\n" + kSilentCode;
}

}  // namespace

// Which songs are measured: the first 32 and the default song unless every
// song or one song is asked for; the rest are named, in text and in JSON.
TEST(CliInfo, SongsMeasuredAndNamedAsNotMeasured) {
    struct Case {
        const char* what;
        std::string header;
        std::vector<std::string> options;
        std::vector<int> listed;       // the songs of the --lengths-only lines
        // A list of inclusive [first,last] ranges in one-based song numbers; [] when no song was
        // passed over.
        std::string notMeasured;       // the JSON value
        std::string textLine;          // the text line naming them, or ""
    };
    std::vector<int> first32;
    for (int n = 1; n <= 32; ++n) first32.push_back(n);
    std::vector<int> all40 = first32, withDefault = first32;
    for (int n = 33; n <= 40; ++n) all40.push_back(n);
    // DEFSONG counts from zero, so DEFSONG 35 is song 36. It is measured after the first 32 and
    // splits the rest into 33-35 and 37-40.
    withDefault.push_back(36);
    std::vector<int> first33 = first32;
    // DEFSONG 32 is song 33, the first one beyond the limit. With 33 songs in the tune nothing is
    // left over, so no songs are named.
    first33.push_back(33);
    // When --song picks one song, the others do not count as not measured: the list is [] and the
    // text has no such line.
    const Case cases[] = {
        {"the first 32", "SONGS 40\n", {}, first32, "[[33,40]]", "  songs 33-40: not measured"},
        {"and the default song", "SONGS 40\nDEFSONG 35\n", {}, withDefault, "[[33,35],[37,40]]",
         "  songs 33-35, 37-40: not measured"},
        {"the default song just after them", "SONGS 33\nDEFSONG 32\n", {}, first33, "[]", ""},
        {"every song", "SONGS 40\n", {"--all-songs"}, all40, "[]", ""},
        {"one song", "SONGS 40\n", {"--song", "37"}, {37}, "[]", ""},
        {"one song of the first", "SONGS 3\n", {"-s", "2"}, {2}, "[]", ""},
        {"65535 songs", "SONGS 65535\n", {}, first32, "[[33,65535]]", "  songs 33-65535: not measured"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "t.qem", silentTune(c.header));
        // The output switch must stay at index 1, because the JSON and text runs below are made by
        // replacing and then erasing that element.
        std::vector<std::string> args = {"info", "--lengths-only", dir / "t.qem"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult lengths = runVelmo(args);
        ASSERT_EQ(lengths.status, 0) << lengths.err;
        std::string expected;
        // The / operator binds tighter than +, so the path is built first and the tab-separated
        // fields are appended to it. A silent song has length 0.000 and the source "silence".
        for (int n : c.listed) expected += dir / "t.qem" + "\t" + std::to_string(n) + "\t0.000\tsilence\n";
        EXPECT_EQ(lengths.out, expected);
        args[1] = "--json";
        RunResult json = runVelmo(args);
        ASSERT_EQ(json.status, 0) << json.err;
        // The closing brace in the pattern requires not_measured to be the last field of the
        // object.
        EXPECT_NE(json.out.find(",\"not_measured\":" + c.notMeasured + "}"), std::string::npos) << json.out;
        // Without the switch the arguments are info, the path and the case's options, which
        // selects the text form.
        args.erase(args.begin() + 1);
        RunResult text = runVelmo(args);
        ASSERT_EQ(text.status, 0) << text.err;
        if (c.textLine.empty())
            EXPECT_EQ(text.out.find("not measured"), std::string::npos) << text.out;
        else
            EXPECT_NE(text.out.find(c.textLine + " (--all-songs measures every song, --song N one)\n"), std::string::npos)
                << text.out;
    }
}

TEST(CliInfo, LengthsOnlyForScripts) {
    const std::string beeps = fixture("beeps.qem");
    RunResult text = runVelmo({"info", "--lengths-only", beeps});
    ASSERT_EQ(text.status, 0) << text.err;
    // One line per song with path, song number, seconds to three decimals and source, separated by
    // tabs. There is no heading, so a script can split the lines directly.
    EXPECT_EQ(text.out, beeps + "\t1\t3.000\tstated\n" + beeps + "\t2\t10.269\tloop\n" + beeps + "\t3\t10.269\tloop\n");
    // Combined with --json, --lengths-only cuts the object down to the file name, the lengths and
    // not_measured; the song entries keep their full form.
    RunResult json = runVelmo({"info", "--lengths-only", "--json", "-s", "1", beeps});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, "{\"file\":\"" + beeps + "\",\"song_lengths\":[" + beepsSong(1, "3000", "3000", "0", "stated") +
                            "],\"not_measured\":[]}\n");
    // A song number past the end is an error for that file, and nothing about the file may reach
    // standard output.
    RunResult missing = runVelmo({"info", "-s", "4", beeps});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "velmo: " + beeps + ": no song 4 (the tune has 3 songs)\n");
    EXPECT_EQ(missing.out, "");
}

// A $FF byte inside a header line ends the file there: info says where, in
// which line, and what was not read after it.
TEST(CliInfo, HeaderEndedEarlyByAnFFByte) {
    struct Case {
        const char* what;
        std::string bytes;
        // Empty means that no "header:" line may be printed at all.
        std::string text;  // the lines info prints for it
        std::string json;  // the header_cut value
    };
    // These four lines take 4 + 7 + 10 + 12 = 33 bytes, the base for the offsets below. Counted
    // from zero, a $FF after "NAME Tu" (7 bytes) is at 40, after "DATE 1990" (9 bytes) at 42, and
    // after "X" at 34.
    const std::string head = "QEM\nTYPE B\nINIT 2000\nPLAYER 2001\n";
    // The unread remainder is listed line by line without its line ends, and nothing is listed
    // when the $FF was the line's last byte. Unprintable bytes show as "?" in JSON as well, unlike
    // tag values, which are converted from Latin-1. Segment bytes are only counted.
    const Case cases[] = {
        {"inside NAME, lines and segments after it", head + "NAME Tu\xffne\r\nAUTHOR Me\n" + kSilentCode,
         "  header:    cut short at byte 40: a $FF byte inside the line \"NAME Tu\" ends the file there\n"
         "  not read:  ne\n  not read:  AUTHOR Me\n  not read:  8 bytes of segments\n",
         "{\"at\":40,\"line\":\"NAME Tu\",\"not_read\":[\"ne\",\"AUTHOR Me\"],\"not_read_segment_bytes\":8}"},
        {"at the end of a line", head + "DATE 1990\xff\nTIME 1:00\n",
         "  header:    cut short at byte 42: a $FF byte inside the line \"DATE 1990\" ends the file there\n"
         "  not read:  TIME 1:00\n",
         "{\"at\":42,\"line\":\"DATE 1990\",\"not_read\":[\"TIME 1:00\"],\"not_read_segment_bytes\":0}"},
        {"bytes of no text", head + "X\xff\x01\xe9\n" + kSilentCode,
         "  header:    cut short at byte 34: a $FF byte inside the line \"X\" ends the file there\n"
         "  not read:  ??\n  not read:  8 bytes of segments\n",
         "{\"at\":34,\"line\":\"X\",\"not_read\":[\"??\"],\"not_read_segment_bytes\":8}"},
        {"no cut", head + "NAME Tune\n" + kSilentCode, "", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "t.qem", c.bytes);
        RunResult text = runVelmo({"info", dir / "t.qem"});
        // A header cut short is reported but is not an error, so the exit status stays 0.
        ASSERT_EQ(text.status, 0) << text.err;
        if (c.text.empty())
            EXPECT_EQ(text.out.find("header:"), std::string::npos) << text.out;
        else
            EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
        RunResult json = runVelmo({"info", "--json", dir / "t.qem"});
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_NE(json.out.find(",\"header_cut\":" + c.json + ","), std::string::npos) << json.out;
    }
}
