// SPDX-License-Identifier: MIT
// velmo: play, convert, inspect and time QEM tunes from the command line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <string>

#include "audio_device.h"
#include "commands.h"
#include "help.h"
#include "output.h"
#include "render_options.h"
#include "signals.h"
#include "timetext.h"
#include "voice_choice.h"
#include "song.h"

namespace {

// Thrown for problems found after CLI11 has accepted the words, such as options that contradict
// each other. run catches it, prints one line and returns 2.
struct UsageError {
    std::string message;
};

// A time option in ms (the library's unit), rounded to the nearest.
int64_t timeOption(const std::string& option, const std::string& text, int64_t fallback, bool allowZero) {
    const TimeValue value = time_Option(option, text, fallback, allowZero);
    // Throwing lets makeChoice convert several times in a row without a check after each.
    if (!value.problem.empty()) throw UsageError{value.problem};
    return value.ms;
}

// One command's song options as typed. CLI11 keeps references to these fields and fills them
// during the parse, so the object must outlive app.parse. Times stay text until makeChoice, and an
// empty text means the option was not given.
struct SongTexts {
    int song = 0;
    bool allSongs = false;
    std::string length, fade, start;
    int loops = 0;
    bool noFade = false;
};

// --start, --loops and --no-fade, for the commands that play songs out.
void addTimeOptions(CLI::App* command, SongTexts& texts) {
    command->add_option("--start", texts.start, "Begin each song this far in")->type_name("TIME")->group(kLength);
    // The range starts at 1, so 0 is left to mean that --loops was not given; makeChoice relies on
    // that.
    command->add_option("--loops", texts.loops,
                        "Without --length: play a looping song's intro and N passes of its loop (default 2)")
        ->check(CLI::Range(1, 1000))
        ->type_name("N")
        ->group(kLength);
    command->add_flag("--no-fade", texts.noFade, "Without --length: no fade-out at the end of a looping song")
        ->group(kLength);
}

// An option left out through withAll or withFade keeps its field's default, so makeChoice serves
// every command alike.
void addSongOptions(CLI::App* command, SongTexts& texts, bool withAll, bool withFade) {
    CLI::Option* song = command->add_option("-s,--song", texts.song,
                                            "Song to use, counted from 1: song 1 is the tune's first song "
                                            "(a DEFSONG line in the tune counts from 0); default: the tune's "
                                            "default song");
    // 0 is refused because it is the value that stands for no --song at all.
    song->check(CLI::Range(1, 65535))->type_name("N")->group(kInput);
    if (withAll)
        command->add_flag("-a,--all-songs", texts.allSongs, "Every song of the tune, one after another")
            ->excludes(song)
            ->group(kInput);
    command->add_option("-l,--length", texts.length,
                        "How long to play each song (90, 90s, 1.5, m:ss or h:mm:ss; at most 6:00:00); "
                        "default: the song's stated length (its TIME line), else its intro and two passes of "
                        "its loop, else up to where it falls silent, else 2:00")
        ->type_name("TIME")
        ->group(kLength);
    if (withFade)
        command->add_option("-f,--fade", texts.fade,
                            "Fade out over the last TIME of each song (default 0; 10 s for a looping song "
                            "without --length)")
            ->type_name("TIME")
            ->group(kLength);
}

// Converts each text first, then checks the options against one another. For length and fade, -1
// means not given, which keeps a stated fade of 0 apart from no --fade.
SongChoice makeChoice(const SongTexts& texts) {
    SongChoice choice;
    choice.song = texts.song;
    choice.allSongs = texts.allSongs;
    choice.lengthMs = timeOption("--length", texts.length, -1, false);
    choice.fadeMs = timeOption("--fade", texts.fade, -1, true);
    choice.startMs = timeOption("--start", texts.start, 0, true);
    choice.loops = texts.loops;
    choice.noFade = texts.noFade;
    // With --length 90, a --start of 90 leaves nothing to play and is refused, while 89 leaves one
    // second. Without --length the end is not known here, so the start goes unchecked.
    if (choice.lengthMs >= 0 && choice.startMs > 0 && choice.startMs >= choice.lengthMs)
        throw UsageError{"--start: " + texts.start + " is not before the end of --length " + texts.length};
    // The text is tested rather than fadeMs, so even --fade 0 conflicts with --no-fade.
    if (choice.noFade && !texts.fade.empty()) throw UsageError{"--no-fade: there is a --fade as well"};
    // When both are given along with --length, the message names --loops.
    if (choice.lengthMs >= 0 && (choice.loops > 0 || choice.noFade))
        throw UsageError{std::string(choice.loops > 0 ? "--loops" : "--no-fade") +
                         ": only for the default length, and --length gives one"};
    return choice;
}

}  // namespace

// Declares the subcommands, parses the arguments, then hands over to the command chosen and
// returns its exit status. Usage problems give 2; running out of memory is left to main.
static int run(int argc, char** argv) {
    CLI::App app{"velmo plays Atari 8-bit QEM tunes: it runs each tune's own 6502 code on an emulated 6502 and\n"
                 "emulates the POKEY sound chip, giving 44100 Hz 16-bit stereo sound.",
                 "velmo"};
    // Subcommands copy the formatter when they are created, so it has to be set before the first
    // add_subcommand.
    app.formatter(help_Formatter());
    // Made only when asked for: it opens a player to see what the library can do.
    app.set_version_flag("--version", std::function<std::string()>([] { return help_Version(VELMO_TOOL_VERSION); }),
                         "Show the version, the library's and what is built in");
    // Exactly one command must be given; the dispatch below and the shared file list depend on it.
    app.require_subcommand(1);

    // info, play and bench all bind their FILE argument to this one list, which works because just
    // one of them can be parsed in a run.
    std::vector<std::string> files;
    InfoOptions infoOptions;
    CLI::App* info = app.add_subcommand("info", "Show what each tune's header says and how long each song plays");
    info->add_option("FILE", files, "QEM tune files ('-': standard input)")->required()->group(kInput);
    CLI::Option* infoSong =
        info->add_option("-s,--song", infoOptions.song, "Only this song, counted from 1")->check(CLI::Range(1, 65535));
    infoSong->type_name("N")->group(kLength);
    info->add_flag("-a,--all-songs", infoOptions.allSongs,
                   "Measure every song, however many the tune declares (default: the first " +
                       std::to_string(kInfoListedSongs) + " and the default song)")
        ->excludes(infoSong)
        ->group(kLength);
    info->add_flag("--loudness", infoOptions.loudness,
                   "Measure each song's integrated loudness (EBU R128) over its length")
        ->group(kLength);
    info->add_flag("--json", infoOptions.json, "One JSON object per file, one per line")->group(kOutput);
    info->add_flag("--lengths-only", infoOptions.lengthsOnly,
                   "Only the songs' lengths: per song a line FILE, SONG, SECONDS, SOURCE (tab-separated); "
                   "with --json the file and its song_lengths")
        ->group(kOutput);
    info->footer("EXAMPLES:\n  velmo info tune.qem\n  velmo info --json -a tune.qem\n"
                 "  velmo info --lengths-only --song 2 tune.qem");

    // What render takes is split in two: the song options shared with the other commands here, its
    // own in renderOwn. renderOptions_Make joins them after the parse.
    SongTexts renderTexts;
    RenderTexts renderOwn;
    CLI::App* render = app.add_subcommand("render", "Render tunes to WAV, FLAC, Ogg, Opus or MP3 files, or raw PCM");
    renderOptions_Add(render, renderOwn);
    addSongOptions(render, renderTexts, true, true);
    addTimeOptions(render, renderTexts);
    bool quiet = false;

    SongTexts playTexts;
    PlayOptions playOptions;
    std::string volume;
    CLI::App* play = app.add_subcommand("play", "Play tunes through the sound card (Ctrl-C or q stops)");
    // Not marked as required, unlike for info and bench, because --list-devices needs no file. The
    // check is made by hand after the parse.
    play->add_option("FILE", files, "QEM tune files ('-': standard input)")->group(kInput);
    addSongOptions(play, playTexts, true, true);
    addTimeOptions(play, playTexts);
    play->add_flag("--shuffle", playOptions.shuffle, "Play the FILEs in a random order (a new one each --repeat pass)")
        ->group(kPlayback);
    play->add_flag("--repeat", playOptions.repeat, "Start again after the last song, until Ctrl-C or q")
        ->group(kPlayback);
    play->add_option("--volume", volume, "Louder or quieter, in dB (-6, -6dB, +3dB) or percent (50%); default 0 dB")
        ->type_name("GAIN")
        ->group(kPlayback);
    play->add_option("--device", playOptions.device, "The sound device to play on (see --list-devices)")
        ->type_name("NAME")
        ->group(kPlayback);
    play->add_flag("--list-devices", playOptions.listDevices, "List the sound devices and exit")->group(kPlayback);
    play->add_flag("-q,--quiet", quiet, "No status line")->group(kOutput);
    play->footer("EXAMPLES:\n  velmo play tune.qem --song 2 --volume 50%\n  velmo play -a --shuffle --repeat *.qem");
    VoiceTexts playVoices;
    voiceOptions_Add(play, playVoices, false);

    SongTexts benchTexts;
    CLI::App* bench = app.add_subcommand("bench", "Render without output; print speed and peak memory");
    bench->add_option("FILE", files, "QEM tune files ('-': standard input)")->required()->group(kInput);
    // bench has neither --all-songs nor --fade, nor the options of addTimeOptions.
    addSongOptions(bench, benchTexts, false, false);

    // Set after the commands are added: they would take it as their own.
    app.footer("A bare list of files plays them: 'velmo FILE...' is 'velmo play FILE...'.\n\n" + help_Examples());

    // A bare list of files plays them, as other players do.
    std::vector<std::string> args(argv + 1, argv + argc);
    auto isCommand = [&app](const std::string& word) {
        // The empty filter asks for every declared command; without an argument CLI11 would list
        // only those already parsed, and there are none yet.
        for (const CLI::App* command : app.get_subcommands({}))
            if (command->get_name() == word) return true;
        return false;
    };
    // Only the first word decides: 'velmo a.qem b.qem' becomes 'velmo play a.qem b.qem', and so
    // does a line that starts with one of play's options. A file named like a command needs 'play'
    // or a './' before it. With no words at all nothing is added, and the parse asks for a
    // command.
    if (!args.empty() && !isCommand(args[0]) && args[0] != "--help" && args[0] != "-h" && args[0] != "--version")
        args.insert(args.begin(), "play");
    std::reverse(args.begin(), args.end());  // as CLI11 takes a vector: the last argument first

    try {
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as exceptions too, with exit code 0; app.exit prints
        // their text. Real errors are worded here and give 2, whatever code CLI11 has for them.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fprintf(stderr, "velmo: %s\nTry 'velmo --help' for more information.\n", e.what());
        return 2;
    }

    try {
        // A subcommand converts to true once it has been parsed.
        if (*info) {
            infoOptions.files = files;
            return command_Info(infoOptions);
        }
        // info has returned by now, so the handlers are installed for render, play and bench,
        // before any of them starts work.
        signals_Install();
        if (*render) {
            RenderOptions options;
            // makeChoice runs first and may throw; its problems and those returned here end in the
            // same catch.
            const std::string problem = renderOptions_Make(renderOwn, makeChoice(renderTexts), options);
            if (!problem.empty()) throw UsageError{problem};
            return command_Render(options);
        }
        if (*play) {
            // Comes before the FILE check so that listing works without a tune.
            if (playOptions.listDevices) return audio_ListDevices();
            if (files.empty()) throw UsageError{"FILE is required"};
            PlayOptions& options = playOptions;
            options.files = files;
            options.choice = makeChoice(playTexts);
            options.quiet = quiet;
            std::string problem = voiceOptions_Make(playVoices, "", false, options.voices);
            // Each step runs only while there is no problem, so the first one found is reported.
            // The voices must be made before song_CheckVoices compares them with the files.
            // Without --volume the gain keeps its default.
            if (problem.empty() && !volume.empty()) problem = audio_ParseVolume(volume, options.gain);
            if (problem.empty()) problem = song_CheckVoices(files, options.voices);
            if (!problem.empty()) throw UsageError{problem};
            return command_Play(options);
        }
        if (*bench) return command_Bench(BenchOptions{files, makeChoice(benchTexts)});
    } catch (const UsageError& e) {
        std::fprintf(stderr, "velmo: %s\n", e.message.c_str());
        return 2;
    }
    // Parsing fails when no command is given, so this only gives the function a value at its end.
    return 2;
}

int main(int argc, char** argv) {
    // Must come before anything is opened: if the program was started with descriptor 1 closed,
    // the next file opened would get that number and receive the printed text.
    output_GuardStandardStreams();
    int status;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Low memory ends the command with one line, not an abort.
        std::fputs("velmo: out of memory\n", stderr);
        // The status goes on to the check of standard output below instead of returning at once.
        status = 1;
    }
    // Output that never arrived is a failure, however the command went.
    std::string problem = output_CloseStdout();
    // Also empty when the command has already reported the failed output, so it is not told twice;
    // the command's own status then stands.
    if (problem.empty()) return status;
    std::fprintf(stderr, "velmo: %s\n", problem.c_str());
    // A success turns into 1, but a usage error stays 2.
    return status == 0 ? 1 : status;
}
