// SPDX-License-Identifier: MIT
#include "voice_choice.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>

#include "help.h"

// Takes the voice and output options from the command line and turns them into checked settings,
// voice masks and stem file names. voiceOptions_Add binds the options to a VoiceTexts, mostly as
// plain text; once CLI11 has parsed the command line, voiceOptions_Make checks them and returns
// the first problem found. In the masks, bit 0 is voice 1. A list is first held to voices 1 to 8,
// and voices_MaskFor compares it with the tune's own count once that is known.
void voiceOptions_Add(CLI::App* command, VoiceTexts& t, bool forRender) {
    CLI::Option* mute = command->add_option("--mute", t.mute, "Leave these voices out of the mix, e.g. 2,4 (voices "
                                                              "count from 1: 1-4 the first chip, 5-8 the second)");
    mute->type_name("LIST")->group(kVoices);
    // CLI11 refuses --solo together with --mute, so a parsed command line fills at most one of the
    // two lists.
    command->add_option("--solo", t.solo, "Hear only these voices, e.g. 1,5")
        ->type_name("LIST")
        ->excludes(mute)
        ->group(kVoices);
    command->add_option("--rate", t.rate, "Output rate in Hz, 8000 to 192000 (default 44100)")
        ->type_name("HZ")
        ->group(kFormat);
    command->add_flag("--exact", t.exact,
                      "The chips' exact output (silence at -16384) instead of the listener's click-free one "
                      "(silence at 0)")
        ->group(kFormat);
    if (!forRender) return;
    command->add_flag("--stems", t.stems, "One file per voice per song: NAME-voice3.flac, NAME-2-voice3.flac")
        ->group(kVoices);
    command->add_flag("--mix", t.mix, "With --stems: the full mix as well, as NAME.flac")->group(kVoices);
    command->add_option("--format", t.format, "Samples of -o -: s16 (default) or f32, little-endian")
        ->type_name("s16|f32")
        ->group(kFormat);
    command->add_flag("--replaygain", t.replayGain, "ReplayGain track gain and peak tags in FLAC and Ogg files")
        ->group(kFormat);
    command->add_option("--normalize", t.normalize,
                        "Scale each song to this integrated loudness (EBU R128), e.g. -23; two passes")
        ->type_name("LUFS")
        ->group(kFormat);
}

std::string voiceOptions_Make(const VoiceTexts& t, const std::string& output, bool forRender, VoiceChoice& c) {
    // Starts from the defaults, so an option left out, such as the rate, keeps its default value.
    c = VoiceChoice{};
    std::string why;
    if (!t.mute.empty() && !voices_ParseList(t.mute, c.mute, why)) return "--mute: " + why;
    if (!t.solo.empty() && !voices_ParseList(t.solo, c.solo, why)) return "--solo: " + why;
    c.exact = t.exact;
    if (!t.rate.empty()) {
        char* end = nullptr;
        const long hz = std::strtol(t.rate.c_str(), &end, 10);
        // Trailing text ("44100Hz") and text with no number are both refused. A number too big for
        // long is clamped by strtol and then fails the range test.
        if (*end != 0 || end == t.rate.c_str() || hz < 8000 || hz > 192000)
            return "--rate: '" + t.rate + "' is not a rate from 8000 to 192000 Hz";
        c.rate = static_cast<int>(hz);
    }
    if (!forRender) return {};
    const bool raw = output == "-";
    c.stems = t.stems;
    c.mix = t.mix;
    if (c.mix && !c.stems) return "--mix: only with --stems";
    if (c.stems && raw) return "--stems: writes one file per voice, not to standard output (-o -)";
    if (!t.format.empty()) {
        if (t.format != "s16" && t.format != "f32") return "--format: '" + t.format + "' is not s16 or f32";
        if (!raw) return "--format: only for -o - (a file's extension picks its format)";
        c.floatRaw = t.format == "f32";
    }
    c.replayGain = t.replayGain;
    if (c.replayGain) {
        const size_t dot = output.find_last_of('.');
        std::string ext = dot == std::string::npos ? std::string() : output.substr(dot);
        // Only ASCII capitals are lowered, so "A.FLAC" passes. An output of "-" has no dot, hence
        // no extension, and is refused below.
        for (char& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
        if (ext != ".flac" && ext != ".ogg")
            return "--replaygain: only FLAC and Ogg files carry ReplayGain tags (-o NAME.flac or NAME.ogg)";
    }
    if (!t.normalize.empty()) {
        char* end = nullptr;
        const double lufs = std::strtod(t.normalize.c_str(), &end);
        // The isfinite test is needed for "nan", which strtod accepts and which would pass both
        // range comparisons.
        if (*end != 0 || end == t.normalize.c_str() || !std::isfinite(lufs) || lufs < -70 || lufs > 0)
            return "--normalize: '" + t.normalize + "' is not a loudness from -70 to 0 LUFS";
        c.normalize = true;
        c.normalizeLufs = lufs;
    }
    return {};
}

bool voices_ParseList(const std::string& text, uint32_t& bits, std::string& why) {
    bits = 0;
    if (text.empty()) return why = "no voices given", false;
    size_t at = 0;
    // The test is <= so that a trailing comma still yields an empty last item: "1," is refused,
    // not read as "1".
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const size_t dash = item.find('-');
        auto number = [&](const std::string& digits, int& value) {
            // Three digits at most keep atoi within int. Allowing digits alone also refuses
            // "2-4-6", whose second half is "4-6".
            if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
                return false;
            value = std::atoi(digits.c_str());
            return true;
        };
        int first = 0, last = 0;
        // A single number is treated as a range of one: "5" gives first and last 5.
        const bool ok = dash == std::string::npos
                            ? number(item, first) && (last = first, true)
                            : number(item.substr(0, dash), first) && number(item.substr(dash + 1), last);
        if (!ok) return why = "'" + item + "' is not a voice number (1 to 8) or range (2-4)", false;
        if (first < 1 || last > 8 || first > last)
            return why = "voice " + std::to_string(first < 1 || first > 8 ? first : last) + " is not a voice (1 to 8)",
                   false;
        // "1,3-4" sets bits 0, 2 and 3, which is 13. A voice named twice sets the same bit again.
        for (int v = first; v <= last; ++v) bits |= 1u << (v - 1);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return true;
}

std::string voices_MaskFor(const VoiceChoice& choice, int count, uint32_t& mask) {
    // Shifting a 32-bit value by 32 is undefined, so counts from 32 up get the full mask directly;
    // a count of 4 gives 0xF.
    const uint32_t all = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    // A zero list means that the option was not given.
    const uint32_t named = choice.solo ? choice.solo : choice.mute;
    const std::string option = choice.solo ? "--solo" : "--mute";
    // Looks for named voices beyond the tune's: "--solo 1,5" with 4 voices fails on bit 4, voice
    // 5. The caller's mask is then left unchanged.
    for (int v = count; v < 32; ++v)
        if (named & (1u << v))
            return option + ": voice " + std::to_string(v + 1) + ": the tune has " + std::to_string(count) + " voices";
    // Muting 2 and 4 of 4 voices clears bits 1 and 3 of 0xF and leaves 5, voices 1 and 3.
    mask = choice.solo ? choice.solo : all & ~choice.mute;
    return {};
}

std::string voices_StemName(const std::string& name, int song, int voice) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    const size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    // A dot counts only after the base name's first character: "a.b/tune" and ".flac" have no
    // extension.
    const std::string ext = dot != std::string::npos && dot > baseStart ? name.substr(dot) : std::string();
    std::string stem = name.substr(0, name.size() - ext.size());
    // Song 0 leaves the number out: "out/tune.flac" with voice 3 gives "out/tune-voice3.flac", and
    // with song 2 "out/tune-2-voice3.flac".
    if (song > 0) stem += "-" + std::to_string(song);
    return stem + "-voice" + std::to_string(voice) + ext;
}
