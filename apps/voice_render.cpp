/*
 * Renders one song in blocks of up to 4096 stereo frames, to files or standard output, and
 * measures loudness. A pass opens a Session and its PcmStream, has voiceStream_Prepare set the
 * voice mask and rescale the frame counts, then pulls blocks through a pcm_Next variant until it
 * returns 0. With --normalize that happens twice, first to measure and then to write. Outputs
 * holds what is being written until each file is committed, or the open ones are abandoned after a
 * failure or a stop.
 */
#include "voice_render.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "loudness.h"
#include "output.h"
#include "progress.h"
#include "signals.h"
#include "tags.h"
#include "timetext.h"

namespace {

constexpr int32_t kBlockFrames = 4096;

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Multiplies before it divides, so only the end result loses a fraction: 100 frames at 48000 give
// 4800000 / 44100 = 108.
int64_t atRate(int64_t frames, int rate) { return frames * rate / kSampleRate; }

// Rounds to the nearest step and clamps, because a bare cast would wrap: 30000 at gain 1.5 is
// 45000 and becomes 32767.
int16_t scaled(int16_t s, double gain) {
    const long v = std::lround(s * gain);
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// One song's outputs: the mix (unless only stems are written) and one file
// per voice, each with its meter for ReplayGain.
struct Outputs {
    struct One {
        OutputFile file{};
        // True from a successful output_Open until the commit; abandon and the block writer go by
        // it.
        bool open = false;
        std::unique_ptr<LoudnessMeter> meter;
        std::string path;
    };
    One mix;
    std::vector<One> voices;

    // Skips files that never opened or are already committed, so committed ones stay in place.
    void abandon() {
        if (mix.open) output_Abandon(mix.file);
        for (One& v : voices)
            if (v.open) output_Abandon(v.file);
    }
};

std::string openOne(Outputs::One& one, const std::string& path, OutputKind kind, int rate, const SongTags& tags,
                    bool meter) {
    one.path = path;
    std::string problem = output_Open(one.file, path, kind, rate);
    if (!problem.empty()) return problem;
    one.open = true;
    if (one.file.sound) tags_Write(one.file.sound, tags);
    if (meter) one.meter = std::make_unique<LoudnessMeter>(rate);
    return {};
}

std::string commitOne(Outputs::One& one, OutputKind kind) {
    std::string problem = output_Commit(one.file);
    // Cleared even when the commit failed, so a later abandon does not touch this file again.
    one.open = false;
    if (!problem.empty() || !one.meter) return problem;
    // The tags go in under the final name: the file is complete by now.
    const double lufs = one.meter->integrated();
    problem = tags_WriteReplayGain(one.path, kind == OutputKind::Flac,
                                   loudness_GainTo(lufs, kReplayGainReference), one.meter->peak());
    // The file already has its final name and abandon no longer covers it, so a failed tag write
    // removes it here.
    if (!problem.empty()) std::remove(one.path.c_str());
    return problem;
}

// The first pass of --normalize: the song's loudness and peak as written
// without a gain; false after reporting why the song would not open.
bool measureSong(const RenderOptions& options, const std::string& path, int32_t song, double& lufs, double& peak) {
    Session session;
    PcmStream stream;
    double seconds = 0;
    if (!choice_OpenStream(options.choice, path, song, session, stream, seconds)) return false;
    // The same voices and rate as in the writing pass, so the gain fits what will be written.
    const std::string problem = voiceStream_Prepare(session, stream, options.voices);
    if (!problem.empty()) {
        report_Error(path, problem);
        return false;
    }
    LoudnessMeter meter(options.voices.rate);
    std::vector<int16_t> block(2 * kBlockFrames);
    std::vector<float> floats(2 * kBlockFrames);
    const bool asFloat = options.voices.floatRaw && options.output == "-";
    // A stop also ends in true with partial figures; the caller checks stopRequested before using
    // them.
    for (int32_t n; !stopRequested;) {
        n = asFloat ? pcm_NextFloat(stream, floats.data(), kBlockFrames) : pcm_Next(stream, block.data(), kBlockFrames);
        if (n <= 0) break;
        if (asFloat) meter.add(floats.data(), static_cast<size_t>(n));
        else meter.add(block.data(), static_cast<size_t>(n));
    }
    lufs = meter.integrated();
    peak = meter.peak();
    return true;
}

}  // namespace

bool voiceRender_Needed(const VoiceChoice& c) {
    return c.mute || c.solo || c.stems || c.rate != kSampleRate || c.floatRaw || c.replayGain || c.normalize;
}

std::string voiceRender_CheckFiles(const std::vector<std::string>& files, const VoiceChoice& choice) {
    if (!choice.mute && !choice.solo) return {};
    for (const std::string& file : files) {
        velmo_status status;
        velmo_info* info = velmo_read_info_file(file.c_str(), &status);
        if (!info) continue;  // reported when the file is rendered
        uint32_t mask = 0;
        // Two chips of four voices make a stereo tune's 8; the file's info tells this without
        // opening a player.
        const std::string problem = voices_MaskFor(choice, info->stereo ? 8 : 4, mask);
        velmo_free_info(info);
        if (!problem.empty()) return file + ": " + problem;
    }
    return {};
}

// Call once per stream, before the first block: a second call would rescale the frame counts
// again.
std::string voiceStream_Prepare(Session& session, PcmStream& stream, const VoiceChoice& choice) {
    const int count = velmo_voice_count(session.player);
    uint32_t mask = VELMO_ALL_VOICES;
    std::string problem = voices_MaskFor(choice, count, mask);
    if (!problem.empty()) return problem;
    velmo_set_voice_mask(session.player, mask);
    if (choice.rate != kSampleRate) {
        if (velmo_set_output_rate(session.player, choice.rate) != VELMO_OK)
            return "--rate " + std::to_string(choice.rate) + ": " + velmo_status_text(VELMO_ERROR_ARGUMENT);
        // Length, fade and position move together, so they keep their times: at 22050, 441000
        // frames become 220500, still ten seconds.
        stream.totalFrames = atRate(stream.totalFrames, choice.rate);
        stream.fadeFrames = atRate(stream.fadeFrames, choice.rate);
        stream.doneFrames = atRate(stream.doneFrames, choice.rate);
    }
    return {};
}

int32_t pcm_NextVoices(PcmStream& stream, int16_t* mix, int16_t* const* voices, int32_t maxFrames) {
    const int64_t left = stream.totalFrames - stream.doneFrames;
    const int32_t frames = left < maxFrames ? static_cast<int32_t>(left) : maxFrames;
    if (frames <= 0) return 0;
    const size_t n = static_cast<size_t>(frames);
    // A short render silences the whole block in every buffer but still counts as played, so the
    // stream reaches its end; a stereo frame is 4 bytes.
    if (velmo_render_voices(stream.player, mix, voices, n) < n) {
        std::memset(mix, 0, n * 4);
        for (int v = 0; v < VELMO_MAX_VOICES; ++v)
            if (voices[v]) std::memset(voices[v], 0, n * 4);
    }
    pcm_Fade(stream, mix, frames);
    for (int v = 0; v < VELMO_MAX_VOICES; ++v)
        if (voices[v]) pcm_Fade(stream, voices[v], frames);
    stream.doneFrames += frames;
    return frames;
}

int32_t pcm_NextFloat(PcmStream& stream, float* mix, int32_t maxFrames) {
    const int64_t left = stream.totalFrames - stream.doneFrames;
    const int32_t frames = left < maxFrames ? static_cast<int32_t>(left) : maxFrames;
    if (frames <= 0) return 0;
    if (velmo_render_float(stream.player, mix, static_cast<size_t>(frames)) < static_cast<size_t>(frames))
        std::memset(mix, 0, static_cast<size_t>(frames) * 8);
    const int64_t first = stream.doneFrames;
    // Index in this block of the first faded frame: with 1000 total, 200 fading and 700 done it is
    // 100. It is negative once the fade has begun, hence the clamp. Without a fade it equals the
    // frames left, so the loop never runs and never divides by zero.
    int64_t from = stream.totalFrames - stream.fadeFrames - first;
    if (from < 0) from = 0;
    for (int64_t i = from; i < frames; ++i) {
        // Falls from 1 at the first faded frame to 1 / fadeFrames at the last: in that example
        // frame 800 gets 200 / 200, frame 999 gets 1 / 200.
        const double gain = static_cast<double>(stream.totalFrames - (first + i)) / static_cast<double>(stream.fadeFrames);
        mix[2 * i] = static_cast<float>(mix[2 * i] * gain);
        mix[2 * i + 1] = static_cast<float>(mix[2 * i + 1] * gain);
    }
    stream.doneFrames += frames;
    return frames;
}

bool voiceRender_SongLoudness(const std::string& path, int32_t song, int64_t lengthMs, int64_t fadeMs,
                              double& lufs) {
    Session session;
    const std::string problem = session_Open(session, path, song);
    if (!problem.empty()) {
        report_Error(path, problem);
        return false;
    }
    PcmStream stream;
    pcm_Init(stream, session, time_ToFrames(static_cast<double>(lengthMs) / 1000),
             time_ToFrames(static_cast<double>(fadeMs) / 1000));
    LoudnessMeter meter(kSampleRate);
    std::vector<int16_t> block(2 * kBlockFrames);
    // After a stop the result covers only the part played, and the call still returns true.
    for (int32_t n; !stopRequested && (n = pcm_Next(stream, block.data(), kBlockFrames)) > 0;)
        meter.add(block.data(), static_cast<size_t>(n));
    lufs = meter.integrated();
    return true;
}

// Finds the gain, opens the song, opens every output, writes all blocks and only then commits, so
// a write error or a stop during the blocks abandons every output. song counts from 0, while
// labels, tags and file names count from 1.
int voiceRender_Song(const RenderOptions& options, const std::string& path, int32_t song, bool showProgress) {
    const VoiceChoice& vc = options.voices;
    const std::string label = path + ": song " + std::to_string(song + 1);

    // --normalize: the gain from a first pass over the same song.
    double gain = 1;
    if (vc.normalize) {
        double lufs = 0, peak = 0;
        if (!measureSong(options, path, song, lufs, peak)) return 1;
        // Checked before the figures are used: a stopped first pass has measured only part of the
        // song.
        if (stopRequested) return signals_ExitStatus();
        // Silence has a loudness of -infinity, for which no finite gain exists; gain stays 1 and
        // rendering goes on.
        if (!std::isfinite(lufs)) {
            report_Error(label, "silent: --normalize leaves it as it is");
        } else {
            const double db = loudness_GainTo(lufs, vc.normalizeLufs);
            // Decibels to a factor: +6 dB gives about 1.995, which takes a peak of 0.6 to 1.197 or
            // +1.56 dBFS and so brings the warning below. The gain is applied all the same.
            gain = std::pow(10.0, db / 20);
            if (peak * gain > 1.0) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "--normalize %.1f: the gain of %+.2f dB clips: the peak would reach %+.2f dBFS; "
                              "samples beyond full scale are clipped",
                              vc.normalizeLufs, db, 20 * std::log10(peak * gain));
                report_Error(label, text);
            }
        }
    }

    // A fresh session, because the first pass has played its own to the end.
    Session session;
    PcmStream stream;
    double seconds = 0;
    if (!choice_OpenStream(options.choice, path, song, session, stream, seconds)) return 1;
    std::string problem = voiceStream_Prepare(session, stream, vc);
    if (!problem.empty()) {
        report_Error(path, problem);
        return 1;
    }
    const velmo_info* info = velmo_get_info(session.player);
    const SongTags tags = info ? tags_For(*info, song + 1) : SongTags{{}, {}, {}, song + 1};

    std::string outPath = options.output.empty() ? output_ReplaceExtension(path, ".wav") : options.output;
    OutputKind kind;
    if (!output_KindFor(outPath, kind)) {
        report_Error(path, "cannot tell the format of " + outPath + " (use .wav, .flac, .ogg or -)");
        return 1;
    }
    const std::string mixPath = options.choice.allSongs && outPath != "-" ? output_SongName(outPath, song + 1) : outPath;
    const bool meter = vc.replayGain;
    const bool asFloat = vc.floatRaw && kind == OutputKind::Raw;
    const int count = velmo_voice_count(session.player);

    Outputs outs;
    if (!vc.stems || vc.mix) problem = openOne(outs.mix, mixPath, kind, vc.rate, tags, meter);
    if (vc.stems) {
        outs.voices.resize(static_cast<size_t>(count));
        for (int v = 0; v < count && problem.empty(); ++v) {
            SongTags own = tags;
            if (!own.title.empty()) own.title += " (voice " + std::to_string(v + 1) + ")";
            // Built from outPath, not mixPath, since voices_StemName adds the song number itself;
            // 0 leaves it out.
            const std::string name = voices_StemName(outPath, options.choice.allSongs ? song + 1 : 0, v + 1);
            problem = openOne(outs.voices[static_cast<size_t>(v)], name, kind, vc.rate, own, meter);
        }
    }
    if (!problem.empty()) {
        outs.abandon();
        report_Error(path, problem);
        return 1;
    }

    Progress progress;
    progress_Begin(progress, showProgress, baseName(path), song + 1, session.facts.songCount, stream.doneFrames,
                   stream.totalFrames);
    std::vector<int16_t> block(2 * kBlockFrames);
    std::vector<float> floats(2 * kBlockFrames);
    std::vector<std::vector<int16_t>> own(outs.voices.size(), std::vector<int16_t>(2 * kBlockFrames));
    // Entries without a stem stay null, and pcm_NextVoices skips those. The pointers hold because
    // own is not resized later.
    int16_t* voices[VELMO_MAX_VOICES] = {};
    for (size_t v = 0; v < own.size(); ++v) voices[v] = own[v].data();
    for (;;) {
        const int32_t n = asFloat ? pcm_NextFloat(stream, floats.data(), kBlockFrames)
                          : vc.stems ? pcm_NextVoices(stream, block.data(), voices, kBlockFrames)
                                     : pcm_Next(stream, block.data(), kBlockFrames);
        if (n <= 0) break;
        const size_t samples = 2 * static_cast<size_t>(n);
        if (gain != 1) {
            for (size_t i = 0; i < samples; ++i) {
                if (asFloat) floats[i] = static_cast<float>(floats[i] * gain);
                else block[i] = scaled(block[i], gain);
                for (auto& o : own) o[i] = scaled(o[i], gain);
            }
        }
        auto write = [&](Outputs::One& one, const int16_t* frames) {
            if (!one.open || !problem.empty()) return;
            // Metered after the gain, so the ReplayGain tags describe the samples as written.
            if (one.meter) one.meter->add(frames, static_cast<size_t>(n));
            problem = output_Write(one.file, frames, n);
        };
        if (asFloat) {
            if (std::fwrite(floats.data(), sizeof(float), samples, stdout) != samples)
                problem = std::string("cannot write standard output: ") + std::strerror(errno);
        } else {
            write(outs.mix, block.data());
        }
        for (size_t v = 0; v < outs.voices.size(); ++v) write(outs.voices[v], own[v].data());
        if (!problem.empty() || stopRequested) break;
        progress_Update(progress, stream.doneFrames);
    }
    progress_End(progress);
    // Comes before the commits, so a song cut short by a stop is not committed.
    if (stopRequested) {
        outs.abandon();
        return signals_ExitStatus();
    }
    // The first failed commit ends the chain; outputs still open are abandoned below.
    if (problem.empty() && outs.mix.open) problem = commitOne(outs.mix, kind);
    for (Outputs::One& v : outs.voices)
        if (problem.empty()) problem = commitOne(v, kind);
    if (!problem.empty()) {
        outs.abandon();
        report_Error(path, problem);
        return 1;
    }
    if (options.verbose) {
        std::string written = outs.mix.path;
        for (const Outputs::One& v : outs.voices) written += (written.empty() ? "" : ", ") + v.path;
        report_Text("velmo: " + label + " -> " + written + " (" + time_Format(seconds) + ")\n");
    }
    return 0;
}
