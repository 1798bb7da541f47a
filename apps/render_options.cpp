// SPDX-License-Identifier: MIT
#include "render_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>

#include "collection.h"
#include "help.h"
#include "name_template.h"
#include "song.h"

// Turns the command line of a render into checked settings in two steps. renderOptions_Add binds
// each option to a field of the RenderTexts it is given, so that object must live until parsing is
// over. renderOptions_Make, called after parsing, first settles whether -o means a folder, a file
// or standard output, lets makeFormat choose the type, and then tests the combinations that depend
// on both. It stops at the first problem and returns it as text. By then some settings are already
// stored, so they count only when the returned string is empty.
void renderOptions_Add(CLI::App* render, RenderTexts& t) {
    render->add_option("FILE", t.files, "QEM tunes, folders of tunes (with -r), or '-' for a tune on standard input")
        ->required()
        ->group(kInput);
    render->add_flag("-r,--recursive", t.recursive, "Read folders and their subfolders for .qem files")->group(kInput);
    render->add_option("-o,--output", t.output,
                       "The output file (its extension picks the type); a folder (an existing one, or a name "
                       "ending in '/') as --output-dir; '-': standard output, raw PCM or with --type wav a WAV "
                       "stream; default: each tune's name beside it")
        ->type_name("OUT")
        ->group(kOutput);
    render->add_option("-d,--output-dir", t.outputDir,
                       "Write the files into this folder (made when missing), keeping the tree of a folder read "
                       "with -r")
        ->type_name("DIR")
        ->group(kOutput);
    render->add_option("-t,--type", t.type, "The file type without -o FILE: wav (default), flac, ogg, opus or mp3")
        ->type_name("TYPE")
        ->group(kFormat);
    render->add_option("--name", t.name,
                       "The files' names: %a author, %t title, %n song number, %f the tune's file name, %% a "
                       "percent sign, '/' a folder; default %f, with -%n for --all-songs")
        ->type_name("TEMPLATE")
        ->group(kOutput);
    CLI::Option* overwrite =
        render->add_flag("-y,--overwrite", t.overwrite, "Replace output files that exist")->group(kOutput);
    render->add_flag("-n,--no-overwrite", t.skipExisting, "Skip, quietly, each song whose output file exists")
        ->excludes(overwrite)
        ->group(kOutput);
    render->add_option("--bits", t.bits, "WAV and FLAC samples: 16 (default), 24 or 32f (float, WAV only)")
        ->type_name("16|24|32f")
        ->group(kFormat);
    render->add_option("--quality", t.quality, "Ogg, Opus and MP3: 0 (smallest) to 10 (best); default: the encoder's")
        ->type_name("Q")
        ->group(kFormat);
    render->add_option("-j,--jobs", t.jobs, "Render several tunes on N worker threads")
        ->check(CLI::Range(1, 256))
        ->type_name("N")
        ->group(kOutput);
    render->add_flag("-q,--quiet", t.quiet, "No progress line and no summary")->group(kOutput);
    render->add_flag("-v,--verbose", t.verbose, "Name each file written")->group(kOutput);
    voiceOptions_Add(render, t.voices, true);
    render->footer("EXAMPLES:\n  velmo render tune.qem -o tune.flac\n"
                   "  velmo render -r music/ -o flac/ -t flac --name '%a - %t (%n)' -a -n -j 4\n"
                   "  velmo render tune.qem -o - -t wav | aplay");
}

// stat follows symbolic links, so a link to a folder counts as one. A path that does not exist
// gives false, which is why a folder still to be made needs its trailing '/'.
static bool isFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// --type, -o's extension and --bits, --quality: the format; empty or the problem.
static std::string makeFormat(const RenderTexts& t, const std::string& output, OutputFormat& format) {
    // format.kind holds a value even when --type was not given, so only this flag can tell a
    // chosen type from the initial one.
    const bool typed = !t.type.empty();
    if (typed && !output_KindNamed(t.type, format.kind))
        return "--type: '" + t.type + "' is not wav, flac, ogg, opus or mp3";
    OutputKind named;
    if (output == "-") {
        if (typed && format.kind != OutputKind::Wav)
            return "--type " + t.type + ": standard output takes raw PCM, or a WAV stream with --type wav";
        if (!typed) format.kind = OutputKind::Raw;
    } else if (!output.empty() && output_KindFor(output, named)) {
        // Type and extension may both be given if they agree: `-t wav -o a.wav` passes, `-t flac
        // -o a.wav` does not.
        if (typed && named != format.kind) return "--type " + t.type + ": " + output + " names another type";
        format.kind = named;
    } else if (!output.empty() && !typed) {
        // Only an unknown extension without --type ends here. With `-t flac -o tune.bin` the name
        // is kept and the type is FLAC. An empty output passes too, leaving the kind from --type
        // or the one format came with.
        return "--output: cannot tell the type of " + output +
               " (use .wav, .flac, .ogg, .opus, .mp3, a folder, -, or --type)";
    }
    const bool lossy = format.kind == OutputKind::Ogg || format.kind == OutputKind::Opus || format.kind == OutputKind::Mp3;
    if (!t.bits.empty()) {
        // "16" assigns nothing and keeps the sample size format came with. The text is checked
        // before the type, so `--bits 20` for an MP3 is reported as a bad value.
        if (t.bits == "24") format.bits = SampleBits::S24;
        else if (t.bits == "32f") format.bits = SampleBits::F32;
        else if (t.bits != "16") return "--bits: '" + t.bits + "' is not 16, 24 or 32f";
        if (format.kind == OutputKind::Raw) return "--bits: for WAV and FLAC; raw output takes --format s16 or f32";
        if (lossy) return "--bits: for WAV and FLAC files only";
        if (format.kind == OutputKind::Flac && format.bits == SampleBits::F32)
            return "--bits 32f: FLAC cannot hold float samples; use --bits 24, or --type wav for floats";
    }
    if (!t.quality.empty()) {
        char* end = nullptr;
        const double q = std::strtod(t.quality.c_str(), &end);
        // A leftover character refuses "5x", and end still at the start refuses text with no
        // number. isfinite is needed for "nan", which passes both range comparisons.
        if (*end != 0 || end == t.quality.c_str() || !std::isfinite(q) || q < 0 || q > 10)
            return "--quality: '" + t.quality + "' is not a quality from 0 to 10";
        if (!lossy) return "--quality: for ogg, opus and mp3 only";
        format.quality = q;
    }
    return {};
}

std::string renderOptions_Make(const RenderTexts& t, const SongChoice& choice, RenderOptions& o) {
    o.files = t.files;
    o.choice = choice;
    o.jobs = t.jobs;
    o.quiet = t.quiet;
    o.verbose = t.verbose;
    o.recursive = t.recursive;
    // The parser refuses both flags together; were both set, Replace would win. With neither,
    // existing files are refused.
    o.existing = t.overwrite ? ExistingFile::Replace : t.skipExisting ? ExistingFile::Skip : ExistingFile::Refuse;
    std::string output = t.output;
    // -o out/ (or an existing folder) is the output folder, as users expect.
    if (!output.empty() && output != "-" && (output.back() == '/' || isFolder(output))) {
        if (!t.outputDir.empty()) return "--output-dir: -o names a folder as well";
        o.outputDir = output;
        // From here on an empty output means that no single file was named. It also keeps
        // makeFormat from reading a type out of a folder name such as `out.flac/`.
        output.clear();
    } else if (!t.outputDir.empty()) {
        // This also refuses `-o -` together with --output-dir, since "-" is never taken for a
        // folder.
        if (!output.empty()) return "--output-dir: not with -o " + output + ", which names one output";
        o.outputDir = t.outputDir;
    }
    o.output = output;
    std::string problem = makeFormat(t, output, o.format);
    if (!problem.empty()) return problem;
    // One folder counts as several tunes although files holds a single entry.
    const bool several = t.files.size() > 1 || collection_NamesFolder(t.files);
    const bool toStdout = output == "-";
    if (!output.empty() && !toStdout && several)
        return "--output names one file; use --output-dir DIR (or -o DIR/) for several tunes";
    // Only WAV is limited to one song here; raw output passes with several.
    if (toStdout && o.format.kind == OutputKind::Wav && (several || choice.allSongs))
        return "--type wav: a WAV stream on standard output holds one song; give one tune without --all-songs";
    if (toStdout && isatty(STDOUT_FILENO)) return "--output -: standard output is a terminal; pipe it or redirect it";
    if (!t.name.empty()) {
        // A folder given with -o was cleared above, so --name still works with `-o out/`.
        if (!output.empty()) return "--name: names the files of --output-dir or beside each tune, not -o " + output;
        problem = name_Check(t.name);
        if (!problem.empty()) return problem;
        o.nameTemplate = t.name;
    }

    const bool raw = o.format.kind == OutputKind::Raw;
    problem = voiceOptions_Make(t.voices, raw ? "-" : "out" + output_Extension(o.format.kind), true, o.voices);
    if (!problem.empty()) return problem;
    if (o.voices.stems && toStdout) return "--stems: writes one file per voice, not to standard output (-o -)";
    if (o.voices.stems && o.format.bits != SampleBits::S16)
        return "--stems: the voices are rendered as 16-bit samples; leave out --bits";
    if (o.format.kind == OutputKind::Opus) {
        // Opus runs at these rates only; the tune is resampled to 48 kHz unless told otherwise.
        if (t.voices.rate.empty()) o.voices.rate = 48000;
        // Read after the default is filled in: without --rate this is 48000, while a typed 44100
        // is refused.
        const int r = o.voices.rate;
        if (r != 8000 && r != 12000 && r != 16000 && r != 24000 && r != 48000)
            return "--rate: Opus files are 8000, 12000, 16000, 24000 or 48000 Hz";
    }
    // Has to follow the Opus step, which may still change the rate.
    problem = output_Unsupported(o.format, o.voices.rate);
    if (!problem.empty()) return "--type " + output_Extension(o.format.kind).substr(1) + ": " + problem;
    // The last check sees the final voices, and its text is returned as it is, so empty here means
    // the whole set of options is accepted.
    return song_CheckVoices(t.files, o.voices);
}
