// SPDX-License-Identifier: MIT
// velmo render: tunes to sound files or raw PCM, one after another or on
// worker threads. Each song gets a player of its own, so neither the order of
// the work nor the thread it runs on changes a single sample.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "commands.h"
#include "loudness.h"
#include "output.h"
#include "progress.h"
#include "signals.h"
#include "song.h"
#include "tags.h"
#include "timetext.h"

namespace {

constexpr size_t kBlockFrames = 4096;

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int16_t scaled(int16_t s, double gain) {
    const long v = std::lround(s * gain);
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// One song's outputs: the mix (unless only stems are written) and one file
// per voice, each with its meter for ReplayGain.
struct Outputs {
    struct One {
        OutputFile file{};
        bool open = false;
        std::unique_ptr<LoudnessMeter> meter;
        std::string path;
    };
    One mix;
    std::vector<One> voices;

    void abandon() {
        if (mix.open) output_Abandon(mix.file);
        for (One& v : voices)
            if (v.open) output_Abandon(v.file);
    }
};

// The files the command reads, none of which is ever written; set before any song is rendered.
std::vector<FileId> inputIds;

std::string openOne(Outputs::One& one, const std::string& path, OutputKind kind, int rate, const SongTags& tags,
                    bool meter) {
    one.path = path;
    std::string problem = output_Open(one.file, path, kind, rate, inputIds);
    if (!problem.empty()) return problem;
    one.open = true;
    // The ReplayGain tags go into the finished file, which a FIFO does not keep.
    if (meter && one.file.tempPath.empty()) return "cannot write " + path + ": ReplayGain tags need a regular file";
    if (one.file.sound) tags_Write(one.file.sound, tags);
    if (meter) one.meter = std::make_unique<LoudnessMeter>(rate);
    return {};
}

std::string commitOne(Outputs::One& one, OutputKind kind) {
    std::string problem = output_Commit(one.file);
    one.open = false;
    if (!problem.empty() || !one.meter) return problem;
    // The tags go in under the final name: the file is complete by now.
    const double lufs = one.meter->integrated();
    problem = tags_WriteReplayGain(one.path, kind == OutputKind::Flac,
                                   loudness_GainTo(lufs, kReplayGainReference), one.meter->peak());
    if (!problem.empty()) std::remove(one.path.c_str());
    return problem;
}

// The first pass of --normalize: the song's loudness and peak as it is
// written without a gain; false after reporting why the song would not open.
bool measureSong(const RenderOptions& options, const std::string& path, int32_t song, double& lufs, double& peak) {
    SongStream stream;
    if (!song_Open(stream, path, song, options.choice, options.voices)) return false;
    LoudnessMeter meter(options.voices.rate);
    const bool asFloat = options.voices.floatRaw && options.output == "-";
    std::vector<int16_t> block(2 * kBlockFrames);
    std::vector<float> floats(2 * kBlockFrames);
    for (size_t n; !stopRequested;) {
        n = asFloat ? song_NextFloat(stream, floats.data(), kBlockFrames)
                    : song_Next(stream, block.data(), nullptr, kBlockFrames);
        if (n == 0) break;
        if (asFloat) meter.add(floats.data(), n);
        else meter.add(block.data(), n);
    }
    lufs = meter.integrated();
    peak = meter.peak();
    return true;
}

// The gain --normalize asks for, from a first pass over the song; false
// after reporting why the song would not open.
bool normalizeGain(const RenderOptions& options, const std::string& path, int32_t song, const std::string& label,
                   double& gain) {
    const VoiceChoice& vc = options.voices;
    gain = 1;
    if (!vc.normalize) return true;
    double lufs = 0, peak = 0;
    if (!measureSong(options, path, song, lufs, peak)) return false;
    if (!std::isfinite(lufs)) {
        if (!stopRequested) report_Error(label, "silent: --normalize leaves it as it is");
        return true;
    }
    const double db = loudness_GainTo(lufs, vc.normalizeLufs);
    gain = std::pow(10.0, db / 20);
    if (peak * gain > 1.0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "--normalize %.1f: the gain of %+.2f dB clips: the peak would reach %+.2f dBFS; "
                      "samples beyond full scale are clipped",
                      vc.normalizeLufs, db, 20 * std::log10(peak * gain));
        report_Error(label, text);
    }
    return true;
}

// One song into its outputs; 0, 1 on failure, or the stop status.
int renderSong(const RenderOptions& options, const std::string& path, int32_t song, bool showProgress) {
    const VoiceChoice& vc = options.voices;
    const std::string label = path + ": song " + std::to_string(song + 1);
    double gain = 1;
    if (!normalizeGain(options, path, song, label, gain)) return 1;
    if (stopRequested) return signals_ExitStatus();

    SongStream stream;
    if (!song_Open(stream, path, song, options.choice, vc)) return 1;
    const velmo_info* info = velmo_get_info(stream.session.player);
    const SongTags tags = tags_For(*info, song + 1);

    const std::string outPath = options.output.empty() ? output_ReplaceExtension(path, ".wav") : options.output;
    OutputKind kind;
    if (!output_KindFor(outPath, kind)) {
        report_Error(path, "cannot tell the format of " + outPath + " (use .wav, .flac, .ogg or -)");
        return 1;
    }
    const std::string mixPath = options.choice.allSongs && outPath != "-" ? output_SongName(outPath, song + 1) : outPath;
    const bool meter = vc.replayGain;
    const bool asFloat = vc.floatRaw && kind == OutputKind::Raw;
    const int count = velmo_voice_count(stream.session.player);

    Outputs outs;
    std::string problem;
    if (!vc.stems || vc.mix) problem = openOne(outs.mix, mixPath, kind, vc.rate, tags, meter);
    if (vc.stems) {
        outs.voices.resize(static_cast<size_t>(count));
        for (int v = 0; v < count && problem.empty(); ++v) {
            SongTags own = tags;
            if (!own.title.empty()) own.title += " (voice " + std::to_string(v + 1) + ")";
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
    progress_Begin(progress, showProgress, baseName(path), song + 1, stream.session.songCount, stream.startMs,
                   stream.end.length_ms);
    std::vector<int16_t> block(2 * kBlockFrames);
    std::vector<float> floats(2 * kBlockFrames);
    std::vector<std::vector<int16_t>> own(outs.voices.size(), std::vector<int16_t>(2 * kBlockFrames));
    int16_t* voices[VELMO_MAX_VOICES] = {};
    for (size_t v = 0; v < own.size(); ++v) voices[v] = own[v].data();
    for (;;) {
        const size_t n = asFloat ? song_NextFloat(stream, floats.data(), kBlockFrames)
                                 : song_Next(stream, block.data(), vc.stems ? voices : nullptr, kBlockFrames);
        if (n == 0) break;
        const size_t samples = 2 * n;
        if (gain != 1) {
            for (size_t i = 0; i < samples; ++i) {
                if (asFloat) floats[i] = static_cast<float>(floats[i] * gain);
                else block[i] = scaled(block[i], gain);
                for (auto& o : own) o[i] = scaled(o[i], gain);
            }
        }
        auto write = [&](Outputs::One& one, const int16_t* frames) {
            if (!one.open || !problem.empty()) return;
            if (one.meter) one.meter->add(frames, n);
            problem = output_Write(one.file, frames, static_cast<int32_t>(n));
        };
        if (asFloat) {
            if (std::fwrite(floats.data(), sizeof(float), samples, stdout) != samples)
                problem = output_StdoutFailed();
        } else {
            write(outs.mix, block.data());
        }
        for (size_t v = 0; v < outs.voices.size(); ++v) write(outs.voices[v], own[v].data());
        if (!problem.empty() || stopRequested) break;
        progress_Update(progress, song_PositionMs(stream));
    }
    progress_End(progress);
    if (stopRequested) {
        outs.abandon();
        return signals_ExitStatus();
    }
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
        report_Text("velmo: " + label + " -> " + written + " (" + time_Format(song_Seconds(stream)) + ")\n");
    }
    return 0;
}

}  // namespace

static int renderFile(const RenderOptions& options, const std::string& path, bool showProgress) {
    std::vector<int32_t> songs;
    if (!choice_Songs(options.choice, path, songs)) return 1;
    int status = 0;
    for (int32_t song : songs) {
        int result = renderSong(options, path, song, showProgress);
        if (stopRequested) return signals_ExitStatus();
        if (result > 1) return result;
        if (result != 0) status = result;
    }
    return status;
}

// How long a file is likely to take, read from its header alone, so that the
// workers take the slow ones first and no long file is left to run on its own
// at the end while the other workers idle: the songs to render, times about
// what a type D or S main program costs (it runs the processor through every
// period), doubled for two chips. Stated and detected lengths are left out:
// finding a length costs about as much as rendering it.
static double estimatedCost(const SongChoice& choice, const std::string& path) {
    velmo_status status;
    velmo_info* info = input_ReadInfo(path, &status);
    if (!info) return 0;  // it fails at once
    const bool busy = info->type == 'D' || info->type == 'S';
    double cost = (choice.allSongs ? info->songs : 1) * (busy ? 6.0 : 1.0) * (info->stereo ? 2.0 : 1.0);
    velmo_free_info(info);
    return cost;
}

static std::vector<size_t> slowestFirst(const RenderOptions& options) {
    const std::vector<std::string>& files = options.files;
    std::vector<double> cost(files.size());
    for (size_t i = 0; i < files.size(); ++i) cost[i] = estimatedCost(options.choice, files[i]);
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cost[a] > cost[b]; });
    return order;
}

// The files shared out among the workers, and what they have done so far.
struct WorkQueue {
    explicit WorkQueue(const RenderOptions& o) : options(o), order(slowestFirst(o)) {}
    const RenderOptions& options;
    const std::vector<size_t> order;  // of the files, as they are handed out
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable changed;
    size_t finished = 0;  // files done
    size_t running = 0;   // workers still taking files
    int status = 0;       // the highest status a file gave
};

static void work(WorkQueue& queue) {
    const std::vector<std::string>& files = queue.options.files;
    for (size_t index; !stopRequested && (index = queue.next++) < files.size();) {
        int result = renderFile(queue.options, files[queue.order[index]], false);
        std::lock_guard<std::mutex> hold(queue.lock);
        ++queue.finished;
        queue.status = std::max(queue.status, result);
        queue.changed.notify_all();
    }
    std::lock_guard<std::mutex> hold(queue.lock);
    --queue.running;
    queue.changed.notify_all();
}

// Up to `jobs` threads, one file at a time each; this thread keeps the count.
static int renderInWorkers(const RenderOptions& options) {
    bool showProgress = progress_Wanted(options.quiet);
    size_t total = options.files.size();
    WorkQueue queue{options};
    std::vector<std::thread> workers;
    {
        // Stop signals are handled on this thread; the workers only see the flag.
        SignalsBlocked blocked;
        size_t count = std::min(static_cast<size_t>(options.jobs), total);
        workers.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            std::lock_guard<std::mutex> hold(queue.lock);
            try {
                workers.emplace_back(work, std::ref(queue));
                ++queue.running;
            } catch (const std::system_error&) {
                break;  // no more threads: the ones started share the files
            }
        }
    }
    if (workers.empty()) {
        // Not even one thread: render the files here.
        ++queue.running;
        work(queue);
    }
    {
        std::unique_lock<std::mutex> hold(queue.lock);
        size_t shown = 0;
        while (queue.running > 0 || shown < queue.finished) {
            if (shown < queue.finished) {
                ++shown;
                if (showProgress) {
                    char line[64];
                    std::snprintf(line, sizeof line, "\rrendered %zu/%zu files", shown, total);
                    report_Text(line);
                }
                continue;
            }
            queue.changed.wait(hold);
        }
    }
    for (std::thread& worker : workers) worker.join();
    if (showProgress) report_Text("\r" + std::string(40, ' ') + "\r");
    if (stopRequested) return signals_ExitStatus();
    int status = queue.status;
    return status > 1 && status < 128 ? 1 : status;
}

int command_Render(const RenderOptions& options) {
    inputIds = output_InputIds(options.files);
    if (options.jobs > 1 && options.files.size() > 1 && options.output != "-") return renderInWorkers(options);
    bool showProgress = progress_Wanted(options.quiet);
    int status = 0;
    for (const std::string& path : options.files) {
        int result = renderFile(options, path, showProgress);
        if (stopRequested) return signals_ExitStatus();
        if (result > 1) return result;
        if (result != 0) status = result;
    }
    return status;
}
