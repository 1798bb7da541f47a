// SPDX-License-Identifier: MIT
// velmo render over collections: folders read with -r into an output folder
// that keeps their tree, names from a template, the user's choice on files
// that exist (refused, -y, -n), links as targets, and the summary.
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "cli_support.h"

namespace {

// Each test builds a throwaway folder, runs the velmo binary on it and compares the exit status,
// the text on standard error and the files left behind. Tree owns the folder, and expand puts its
// path into both arguments and expected messages, since the path differs on each run. Output is
// read back through filesUnder, which shows stray files as well as missing ones, and through
// readSound for length and content. Expected statuses are 0 for success, 1 when a tune could not
// be written and 2 for wrong usage.
constexpr size_t kFrames = 8820;  // -l 0.2 at 44100 Hz

// A folder for a test that makes folders inside it; everything is removed at the end.
struct Tree {
    // Destroyed after ~Tree has run, so TempDir's own cleanup then finds the folder already gone,
    // which does no harm.
    TempDir dir;
    ~Tree() {
        // FTW_DEPTH visits a folder after its contents, so it is empty when remove reaches it.
        // FTW_PHYS removes a link itself and does not walk into what it points to.
        nftw(dir.path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return p == nullptr ? 0 : remove(p); },
             16, FTW_DEPTH | FTW_PHYS);
    }
    std::string operator/(const std::string& name) const { return dir / name; }
    void folder(const std::string& name) const { mkdir((dir / name).c_str(), 0755); }
};

// The files under `root`, as paths relative to it, sorted.
std::vector<std::string> filesUnder(const std::string& root) {
    // nftw passes no user data and takes a plain function pointer, so its callback cannot capture;
    // these statics carry the list and the prefix length to it. Two calls must therefore not
    // overlap.
    static std::vector<std::string>* found;
    static size_t skip;
    std::vector<std::string> names;
    found = &names;
    // Drops the root and the slash after it: with root /tmp/t, 7 characters skipped turn
    // /tmp/t/sub/b.wav into sub/b.wav. The root must be given without a trailing slash.
    skip = root.size() + 1;
    nftw(root.c_str(),
         [](const char* p, const struct stat*, int type, FTW*) {
             // Links are listed under their own names, even when they lead nowhere. Folders are
             // not listed, so an empty result can still hide empty folders.
             if (type == FTW_F || type == FTW_SL) found->push_back(std::string(p).substr(skip));
             return 0;
         },
         16, FTW_PHYS);
    std::sort(names.begin(), names.end());
    return names;
}

// beeps.qem with other NAME and AUTHOR lines (no AUTHOR line when author is empty).
std::string tuneWith(const std::string& path, const std::string& name, const std::string& author) {
    std::string bytes = readFile(fixture("beeps.qem"));
    auto replace = [&](const std::string& line, const std::string& with) {
        // The fixture must contain the line exactly, CR LF included: if find fails, replace throws
        // std::out_of_range and the test stops instead of running on an unchanged tune.
        bytes.replace(bytes.find(line), line.size(), with);
    };
    replace("NAME Rising beeps\r\n", "NAME " + name + "\r\n");
    // With an empty author the whole line goes, line end included, so the tune has no author
    // rather than a blank one.
    replace("AUTHOR Velmo tests\r\n", author.empty() ? std::string() : "AUTHOR " + author + "\r\n");
    writeFile(path, bytes);
    return path;
}

std::string expand(std::string text, const Tree& tree) {
    // The slash comes with the path, so "@in" becomes the folder's path followed by /in. The loop
    // ends because the inserted path, made by mkdtemp under /tmp, has no "@" of its own.
    for (size_t at; (at = text.find("@")) != std::string::npos;) text.replace(at, 1, tree.dir.path + "/");
    return text;
}

struct TreeCase {
    const char* name;
    std::vector<std::string> args;   // "@" is the test folder, holding in/ (below)
    std::string listed;              // the folder whose files are compared
    // Includes the input files when the listed folder is the input folder, which also shows that
    // rendering removed none of them.
    std::vector<std::string> files;  // what it holds afterwards
    // Sample rate expected in the files written; the Opus case has 48000, the others 44100.
    int rate;
};

// googletest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class CliCollection : public ::testing::TestWithParam<TreeCase> {};

// in/a.qem, in/sub/b.qem (stereo), in/sub/deep/c.QEM, and files that are not tunes.
TEST_P(CliCollection, FolderTreeIntoAnotherFolder) {
    const TreeCase& c = GetParam();
    Tree tree;
    tree.folder("in");
    tree.folder("in/sub");
    tree.folder("in/sub/deep");
    copyFile(fixture("beeps.qem"), tree / "in/a.qem");
    copyFile(fixture("stereo.qem"), tree / "in/sub/b.qem");
    // The upper-case extension checks that the folder walk ignores case, and the colon and
    // question mark in the title check the cleaning of names taken from a template.
    tuneWith(tree / "in/sub/deep/c.QEM", "Deep: down?", "");
    writeFile(tree / "in/notes.txt", "not a tune");
    // Its extension is a tune's, so just the leading dot can keep it out; the exact count of files
    // written below would show it being rendered.
    writeFile(tree / "in/.hidden.qem", "QEM\n");
    std::vector<std::string> args = {"render", "-l", "0.2"};
    for (const std::string& a : c.args) args.push_back(expand(a, tree));
    RunResult r = runVelmo(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Sorts the expected names into inputs and outputs. In ExistingFolder five of the seven names
    // are inputs, so the summary must say 2 files written.
    auto isTune = [](const std::string& name) {
        return name.find(".qem") != std::string::npos || name.find(".QEM") != std::string::npos ||
               name.find(".txt") != std::string::npos;
    };
    const size_t written = static_cast<size_t>(std::count_if(c.files.begin(), c.files.end(), [&](const std::string& n) { return !isTune(n); }));
    // The text after " in " is left out of the comparison. The plural is fixed here, so a case
    // must write at least two files: for one, velmo says "1 file written".
    EXPECT_EQ(r.err.substr(0, r.err.find(" in ")),
              "velmo: " + std::to_string(written) + " files written, 0 skipped, 0 failed")
        << r.err;
    const std::string root = tree / c.listed;
    std::vector<std::string> expected = c.files;
    std::sort(expected.begin(), expected.end());
    // ASSERT, because the loop below opens these names. An exact match also rules out temporary
    // files and outputs in the wrong folder.
    ASSERT_EQ(filesUnder(root), expected);
    for (const std::string& name : c.files) {
        if (isTune(name)) continue;
        const Sound sound = readSound(root + "/" + name);
        EXPECT_EQ(sound.sampleRate, c.rate) << name;
        // Two values per frame: the output is taken to be stereo for every tune, mono-looking or
        // not.
        const size_t frames = sound.samples.size() / 2;
        // The exact length is asked of WAV and FLAC. Ogg and Opus may differ by 2 percent: at
        // 48000 Hz that is 9600 frames, give or take 192.
        if (c.rate == 44100 && name.find(".ogg") == std::string::npos) EXPECT_EQ(frames, kFrames) << name;
        else EXPECT_NEAR(static_cast<double>(frames), 0.2 * c.rate, 0.2 * c.rate / 50) << name;
        EXPECT_TRUE(anyNonZero(sound.samples)) << name;
    }
}

// Paths are kept relative to the folder given with -r: for in/sub, the tune in/sub/b.qem becomes
// b.wav, not sub/b.wav. A missing author is written as "unknown". With -a a template without %n
// gains -1, -2, -3, as the songs of one tune would otherwise share a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliCollection,
    ::testing::Values(
        TreeCase{"TrailingSlashIsAFolder", {"-r", "@in", "-o", "@out/"}, "out",
                 {"a.wav", "sub/b.wav", "sub/deep/c.wav"}, 44100},
        TreeCase{"ExistingFolder", {"-r", "@in/sub", "-o", "@in"}, "in",
                 {".hidden.qem", "a.qem", "b.wav", "deep/c.wav", "notes.txt", "sub/b.qem", "sub/deep/c.QEM"}, 44100},
        TreeCase{"TypeAndTemplate", {"-r", "@in", "-d", "@out/new", "-t", "flac", "--name", "%a - %t (%n)"}, "out",
                 {"new/Velmo tests - Rising beeps (2).flac", "new/sub/unknown - Two chips (1).flac",
                  "new/sub/deep/unknown - Deep_ down_ (2).flac"}, 44100},
        TreeCase{"AllSongsGainTheirNumber", {"-r", "@in/sub/deep", "-a", "-d", "@out", "-t", "ogg", "--name", "%t"},
                 "out", {"Deep_ down_-1.ogg", "Deep_ down_-2.ogg", "Deep_ down_-3.ogg"}, 44100},
        TreeCase{"TemplateFolders", {"@in/a.qem", "@in/sub/b.qem", "-d", "@out", "--name", "%a/%f-%n"}, "out",
                 {"Velmo tests/a-2.wav", "unknown/b-1.wav"}, 44100},
        TreeCase{"BesideEachTune", {"-r", "@in", "-t", "opus"}, "in",
                 {"a.opus", "a.qem", "notes.txt", ".hidden.qem", "sub/b.opus", "sub/b.qem", "sub/deep/c.QEM",
                  "sub/deep/c.opus"}, 48000}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// What a field puts into a name is made safe; the template's own text is kept.
TEST(CliNameTemplate, FieldsBecomeSafeNames) {
    struct Case {
        std::string title, author, pattern, file;
    };
    // Characters such as / : ? < > | and quotes become _, as do a leading and a trailing dot,
    // after outer spaces are trimmed. In "%t %%%n", %% gives a percent sign and %n the song, hence
    // "t %2". Long names stop at 255 bytes with the extension: 251 + 4. With 250 x, a two-byte
    // character would make 256, so it is dropped whole and the name has 254.
    const Case cases[] = {
        {"Rising beeps", "Velmo tests", "%a - %t (%n)", "Velmo tests - Rising beeps (2).wav"},
        {"A/B: C?", "x<y>|z", "%t by %a", "A_B_ C_ by x_y__z.wav"},
        {".hidden", "", "%t", "_hidden.wav"},
        {"  spaced out. ", "", "%t", "spaced out_.wav"},
        {"", "", "%t %%%n", "t %2.wav"},  // no title: the file stem
        {"Caf\xc3\xa9 \"quoted\"", "", "%t", "Caf\xc3\xa9 _quoted_.wav"},
        {std::string(300, 'x'), "", "%t", std::string(251, 'x') + ".wav"},
        {std::string(250, 'x') + "\xc3\xa9\xc3\xa9", "", "%t", std::string(250, 'x') + ".wav"},  // cut between characters
    };
    for (const Case& c : cases) {
        // The title is cut for the trace because some cases use hundreds of characters.
        SCOPED_TRACE(c.pattern + " " + c.title.substr(0, 20));
        Tree tree;
        tree.folder("in");
        tuneWith(tree / "in/t.qem", c.title, c.author);
        RunResult r = runVelmo({"render", tree / "in/t.qem", "-l", "0.2", "-d", tree / "out", "--name", c.pattern});
        ASSERT_EQ(r.status, 0) << r.err;
        // Comparing the whole list also shows that a slash in a title made no subfolder.
        EXPECT_EQ(filesUnder(tree / "out"), std::vector<std::string>{c.file});
    }
}

TEST(CliNameTemplate, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // A lone % at the end is as wrong as an unknown letter. A template may not climb out of the
    // output folder or start at the root, and a name must not be set in two ways, by -o and by
    // --name or -d.
    const Case cases[] = {
        {{"--name", "%t %x", "-d", "@out"}, "--name: '%t %x': use %a (author), %t (title), %n (song), %f (file name) or %%"},
        {{"--name", "%t%", "-d", "@out"}, "--name: '%t%': use %a (author), %t (title), %n (song), %f (file name) or %%"},
        {{"--name", "../%t", "-d", "@out"}, "--name: '../%t' must name a path inside the output folder"},
        {{"--name", "/tmp/%t", "-d", "@out"}, "--name: '/tmp/%t' must name a path inside the output folder"},
        {{"--name", "%t", "-o", "@x.wav"}, "--name: names the files of --output-dir or beside each tune, not -o @x.wav"},
        {{"-d", "@out", "-o", "@x.wav"}, "--output-dir: not with -o @x.wav, which names one output"},
        {{"-d", "@out", "-o", "@out/"}, "--output-dir: -o names a folder as well"},
    };
    for (const Case& c : cases) {
        Tree tree;
        std::vector<std::string> args = {"render", fixture("beeps.qem"), "-l", "0.2"};
        for (const std::string& a : c.args) args.push_back(expand(a, tree));
        RunResult r = runVelmo(args);
        EXPECT_EQ(r.status, 2) << c.err;
        // The message goes through expand too, as velmo quotes the path it was given.
        EXPECT_EQ(r.err, "velmo: " + expand(c.err, tree) + "\n");
        // Wrong usage has to be found before any output is written.
        EXPECT_EQ(filesUnder(tree.dir.path), std::vector<std::string>{}) << c.err;
    }
}

struct ExistingCase {
    const char* name;
    std::vector<std::string> options;
    int status;
    bool replaced;    // out.wav holds the song afterwards
    // "@T" stands for the output path as given, out.wav or link.wav.
    std::string err;  // "@" is the test folder
};

void PrintTo(const ExistingCase& c, std::ostream* os) { *os << c.name; }

class CliExistingFile : public ::testing::TestWithParam<ExistingCase> {};

// An existing out.wav, reached directly or through a link (link.wav -> out.wav).
TEST_P(CliExistingFile, IsTheUsersChoice) {
    const ExistingCase& c = GetParam();
    for (const char* target : {"out.wav", "link.wav"}) {
        SCOPED_TRACE(target);
        Tree tree;
        writeFile(tree / "out.wav", "old");
        // The link's target is relative, so it is resolved from the folder the link is in.
        ASSERT_EQ(symlink("out.wav", (tree / "link.wav").c_str()), 0);
        std::vector<std::string> args = {"render", fixture("beeps.qem"), "-l", "0.2", "-o", tree / target};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = runVelmo(args);
        EXPECT_EQ(r.status, c.status);
        std::string err = c.err;
        // Must come before expand, which would replace the "@" of "@T" with the folder and leave a
        // stray T.
        for (size_t at; (at = err.find("@T")) != std::string::npos;) err.replace(at, 2, tree / target);
        EXPECT_EQ(r.err, expand(err, tree));
        // Two samples per frame, so 17640. Read through out.wav even when the target was link.wav,
        // which proves the song went to the file behind the link.
        if (c.replaced) EXPECT_EQ(readSound(tree / "out.wav").samples.size(), 2 * kFrames);
        else EXPECT_EQ(readFile(tree / "out.wav"), "old");
        struct stat st;
        // lstat looks at the link itself; stat would follow it and could not tell whether it had
        // been replaced by a plain file.
        ASSERT_EQ(lstat((tree / "link.wav").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
        EXPECT_EQ(tree.dir.list(), (std::vector<std::string>{"link.wav", "out.wav"})) << "no temporary file left";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliExistingFile,
    ::testing::Values(
        ExistingCase{"Refused", {}, 1, false,
                     "velmo: " + fixture("beeps.qem") + ": cannot write @T: it exists; use -y to replace it\n"},
        ExistingCase{"Overwrite", {"-y"}, 0, true, ""},
        ExistingCase{"OverwriteLong", {"--overwrite"}, 0, true, ""},
        ExistingCase{"SkippedQuietly", {"-n"}, 0, false, ""},
        ExistingCase{"SkippedLong", {"--no-overwrite"}, 0, false, ""}),
    [](const ::testing::TestParamInfo<ExistingCase>& info) { return std::string(info.param.name); });

TEST(CliExistingFile, LinkToNothingIsRefused) {
    Tree tree;
    ASSERT_EQ(symlink("gone.wav", (tree / "link.wav").c_str()), 0);
    // Even -y refuses here: it allows replacing a file, not creating one through a link. For -n
    // the link alone makes the name taken, so the tune is skipped and the run succeeds.
    for (const char* choice : {"-y", "-n"}) {
        RunResult r = runVelmo({"render", fixture("beeps.qem"), "-l", "0.2", "-o", tree / "link.wav", choice});
        if (std::string(choice) == "-n") {
            EXPECT_EQ(r.status, 0) << "a name that is taken is skipped";
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "velmo: " + fixture("beeps.qem") + ": cannot write " + (tree / "link.wav") +
                             ": it is a link to a file that does not exist\n");
    }
    EXPECT_EQ(tree.dir.list(), std::vector<std::string>{"link.wav"}) << "nothing written through the link";
}

TEST(CliExistingFile, FolderOfThatNameIsAnError) {
    Tree tree;
    tree.folder("beeps.wav");
    // Unlike a file of that name, a folder is not skipped by -n: both choices give an error and
    // status 1.
    for (const char* choice : {"-y", "-n"}) {
        RunResult r = runVelmo({"render", fixture("beeps.qem"), "-l", "0.2", "-d", tree.dir.path, choice});
        EXPECT_EQ(r.status, 1) << choice;
        EXPECT_EQ(r.err, "velmo: " + fixture("beeps.qem") + ": cannot write " + (tree / "beeps.wav") + ": Is a directory\n");
    }
    // The folder beeps.wav is not listed by filesUnder, so an empty list means no file was left in
    // it or beside it.
    EXPECT_EQ(filesUnder(tree.dir.path), std::vector<std::string>{});
}

// Several tunes: each failure as it happens, and the account at the end.
TEST(CliSummary, ListsWhatWasSkippedAndWhatFailed) {
    Tree tree;
    tree.folder("in");
    copyFile(fixture("beeps.qem"), tree / "in/a.qem");
    copyFile(fixture("beeps.qem"), tree / "in/b.qem");
    // The first line is QEMU where QEM is required, so this tune fails on reading, before any
    // output.
    writeFile(tree / "in/bad.qem", "QEMU\n");
    writeFile(tree / "in/b.wav", "old");
    // The report must read the same with one job and with three, though the tunes may then finish
    // in another order.
    for (const char* jobs : {"1", "3"}) {
        // Without this the second pass would find a.wav from the first and, under -n, skip it: 0
        // written and 2 skipped.
        std::remove((tree / "in/a.wav").c_str());
        RunResult r = runVelmo({"render", "-r", tree / "in", "-n", "-l", "0.2", "-j", jobs});
        EXPECT_EQ(r.status, 1);
        const std::string bad = "velmo: " + (tree / "in/bad.qem") + ": first line must be QEM\n";
        const std::string head = "velmo: 1 file written, 1 skipped, 1 failed in ";
        EXPECT_EQ(r.err.substr(0, bad.size() + head.size()), bad + head) << r.err;
        // Starts after the line end of the summary, so its varying tail is passed over. substr(7)
        // takes "velmo: " off the earlier message, which the account repeats after "velmo: failed
        // ".
        EXPECT_EQ(r.err.substr(r.err.find('\n', bad.size()) + 1),
                  "velmo: skipped " + (tree / "in/b.wav") + ": it exists\nvelmo: failed " + bad.substr(7));
        EXPECT_EQ(readFile(tree / "in/b.wav"), "old");
        EXPECT_EQ(readSound(tree / "in/a.wav").samples.size(), 2 * kFrames);
    }
    // Refused: the existing file is a failure with its reason; -q leaves the account out.
    RunResult r = runVelmo({"render", tree / "in/a.qem", tree / "in/b.qem", "-l", "0.2", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmo: " + (tree / "in/a.qem") + ": cannot write " + (tree / "in/a.wav") +
                         ": it exists; use -y to replace it\nvelmo: " + (tree / "in/b.qem") + ": cannot write " +
                         (tree / "in/b.wav") + ": it exists; use -y to replace it\n");
}

// Two tunes of one name in different folders, flattened into one folder:
// the second is refused, the first file is whole.
TEST(CliSummary, TwoTunesNeverShareAFile) {
    Tree tree;
    tree.folder("x");
    tree.folder("y");
    copyFile(fixture("beeps.qem"), tree / "x/t.qem");
    copyFile(fixture("stereo.qem"), tree / "y/t.qem");
    // Both tunes have the stem t, and -d without -r puts them side by side, so both lead to
    // out/t.wav.
    RunResult r = runVelmo({"render", tree / "x/t.qem", tree / "y/t.qem", "-d", tree / "out", "-l", "0.2", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmo: " + (tree / "y/t.qem") + ": cannot write " + (tree / "out/t.wav") + ": " +
                         (tree / "x/t.qem") + ": song 2 writes it too\n");
    // Compares with the library's render of beeps.qem, which shows that the second tune did not
    // touch the file. Engine songs count from 0, so song 1 here is the song 2 of the message; 200
    // ms is the -l 0.2 of the command.
    EXPECT_TRUE(readSound(tree / "out/t.wav").samples ==
                libraryPcm(fixture("beeps.qem"), 1, velmo_play_options{200, VELMO_NO_FADE, {}}, VELMO_STAGE_CLICK_FREE));
}

// A song that never makes a sound is not written as an empty file by mistake.
TEST(CliSilentSong, NeedsALength) {
    // Without a length the silent song is an error and leaves no file. With -l 0.2 the same song
    // is written in full, 8820 frames of zeros, since the user asked for that length.
    Tree tree;
    RunResult r = runVelmo({"render", fixture("silent.qem"), "-o", tree / "s.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velmo: " + fixture("silent.qem") +
                         ": song 1 is silent from its start; use --length to render it anyway\n");
    EXPECT_EQ(tree.dir.list(), std::vector<std::string>{});
    r = runVelmo({"render", fixture("silent.qem"), "-o", tree / "s.wav", "-l", "0.2"});
    EXPECT_EQ(r.status, 0) << r.err;
    const Sound sound = readSound(tree / "s.wav");
    EXPECT_EQ(sound.samples.size(), 2 * kFrames);
    EXPECT_FALSE(anyNonZero(sound.samples));
}

}  // namespace
