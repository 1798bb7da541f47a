// SPDX-License-Identifier: MIT
// velmo render: tunes to sound files or raw PCM, one after another or on
// worker threads. Each song gets a player of its own, so neither the order of
// the work nor the thread it runs on changes a single sample.
#include <algorithm>
#include <chrono>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "collection.h"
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
        bool skip = false;  // -n: the file exists and is left as it is
    };
    One mix;
    std::vector<One> voices;

    void abandon() {
        if (mix.open) output_Abandon(mix.file);
        mix.open = false;
        for (One& v : voices) {
            if (v.open) output_Abandon(v.file);
            v.open = false;
        }
    }
    Outputs() = default;
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;
    // Whatever is still open when the song ends early (memory ran out) is removed.
    ~Outputs() { abandon(); }
};

// The files the command reads, none of which is ever written; set before any song is rendered.
std::vector<FileId> inputIds;

std::string openOne(Outputs::One& one, const RenderOptions& options, const SongTags& tags) {
    const bool meter = options.voices.replayGain;
    const int rate = options.voices.rate;
    // The folders of names the template gives are made; -o names a file in a folder that exists.
    std::string problem = options.output.empty() ? collection_MakeFolders(one.path) : std::string();
    if (problem.empty())
        problem = output_Open(one.file, one.path, options.format, rate, inputIds,
                              options.existing == ExistingFile::Replace);
    if (!problem.empty()) return problem;
    one.open = true;
    // The ReplayGain tags go into the finished file, which a FIFO does not keep.
    if (meter && one.file.tempPath.empty()) return "cannot write " + one.path + ": ReplayGain tags need a regular file";
    if (one.file.sound) tags_Write(one.file.sound, tags);
    if (meter) one.meter = std::make_unique<LoudnessMeter>(rate);
    return {};
}

std::string commitOne(Outputs::One& one, OutputKind kind, Summary& summary) {
    std::string problem = output_Commit(one.file);
    one.open = false;
    if (problem.empty() && !one.meter && one.path != "-") summary.written(one.path);
    if (!problem.empty() || !one.meter) return problem;
    // The tags go in under the final name: the file is complete by now.
    const double lufs = one.meter->integrated();
    problem = tags_WriteReplayGain(one.path, kind == OutputKind::Flac,
                                   loudness_GainTo(lufs, kReplayGainReference), one.meter->peak());
    if (!problem.empty()) std::remove(one.file.targetPath.c_str());
    else summary.written(one.path);
    return problem;
}

// Whether the song is rendered from the library's float output: raw f32, and 24-bit and float files.
bool floatRender(const RenderOptions& options) {
    return (options.voices.floatRaw && options.format.kind == OutputKind::Raw) || output_TakesFloat(options.format);
}

// Reports a failure as it happens and keeps it for the summary.
int fail(Summary& summary, const std::string& subject, const std::string& why) {
    report_Error(subject, why);
    summary.failed(subject, why);
    return 1;
}

// The first pass of --normalize: the song's loudness and peak as it is
// written without a gain; false after reporting why the song would not open.
bool measureSong(const RenderOptions& options, const std::string& path, int32_t song, double& lufs, double& peak) {
    SongStream stream;
    if (!song_Open(stream, path, song, options.choice, options.voices)) return false;
    LoudnessMeter meter(options.voices.rate);
    const bool asFloat = floatRender(options);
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

// The files of one song: the mix and each voice's file. False after
// reporting why one cannot be written (it exists, another song of this
// command writes it too).
bool nameOutputs(const RenderOptions& options, const RenderInput& input, const velmo_info& info, int32_t song,
                 int voiceCount, Outputs& outs, Summary& summary) {
    const VoiceChoice& vc = options.voices;
    const std::string mixPath = collection_OutputPath(options, input, info, song + 1);
    if (!vc.stems || vc.mix) outs.mix.path = mixPath;
    if (vc.stems) {
        outs.voices.resize(static_cast<size_t>(voiceCount));
        for (int v = 0; v < voiceCount; ++v) outs.voices[static_cast<size_t>(v)].path = voices_StemName(mixPath, 0, v + 1);
    }
    const std::string label = input.path + ": song " + std::to_string(song + 1);
    auto check = [&](Outputs::One& one) {
        if (one.path.empty() || one.path == "-") return true;
        std::string by;
        if (!summary.claim(one.path, label, by))
            return fail(summary, input.path, "cannot write " + one.path + ": " + by + " writes it too"), false;
        if (options.existing == ExistingFile::Skip && output_Taken(one.path)) return one.skip = true;
        const std::string refused = output_Refusal(one.path, inputIds, options.existing == ExistingFile::Replace);
        return refused.empty() || (fail(summary, input.path, refused), false);
    };
    if (!check(outs.mix)) return false;
    for (Outputs::One& v : outs.voices)
        if (!check(v)) return false;
    return true;
}

// One song into its outputs; 0, 1 on failure, or the stop status.
int renderSong(const RenderOptions& options, const RenderInput& input, const velmo_info& info, int voiceCount,
               int32_t song, Summary& summary, bool showProgress) {
    const VoiceChoice& vc = options.voices;
    const std::string& path = input.path;
    const std::string label = path + ": song " + std::to_string(song + 1);

    Outputs outs;
    if (!nameOutputs(options, input, info, song, voiceCount, outs, summary)) return 1;
    std::vector<Outputs::One*> wanted;
    if (!outs.mix.path.empty()) wanted.push_back(&outs.mix);
    for (Outputs::One& v : outs.voices) wanted.push_back(&v);
    if (std::all_of(wanted.begin(), wanted.end(), [](const Outputs::One* one) { return one->skip; })) {
        for (const Outputs::One* one : wanted) summary.skipped(one->path);
        return 0;
    }

    double gain = 1;
    if (!normalizeGain(options, path, song, label, gain)) return summary.failed(label, ""), 1;
    if (stopRequested) return signals_ExitStatus();

    SongStream stream;
    if (!song_Open(stream, path, song, options.choice, vc)) return summary.failed(label, ""), 1;
    if (stream.end.length_ms <= 0)
        return fail(summary, path,
                    "song " + std::to_string(song + 1) + " is silent from its start; use --length to render it anyway");
    const SongTags tags = tags_For(*velmo_get_info(stream.session.player), song + 1);
    const OutputKind kind = options.format.kind;
    const bool asFloat = floatRender(options);

    std::string problem;
    for (Outputs::One* one : wanted) {
        if (one->skip) {
            summary.skipped(one->path);
            continue;
        }
        SongTags own = tags;
        if (one != &outs.mix && !own.title.empty())
            own.title += " (voice " + std::to_string(one - outs.voices.data() + 1) + ")";
        problem = openOne(*one, options, own);
        if (!problem.empty()) break;
    }
    if (!problem.empty()) {
        outs.abandon();
        return fail(summary, path, problem);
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
            if (outs.mix.open) {
                if (outs.mix.meter) outs.mix.meter->add(floats.data(), n);
                problem = output_WriteFloat(outs.mix.file, floats.data(), static_cast<int32_t>(n));
            }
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
    for (Outputs::One* one : wanted)
        if (problem.empty() && one->open) problem = commitOne(*one, kind, summary);
    if (!problem.empty()) {
        outs.abandon();
        return fail(summary, path, problem);
    }
    if (options.verbose) {
        std::string written;
        for (const Outputs::One* one : wanted)
            if (!one->skip) written += (written.empty() ? "" : ", ") + one->path;
        report_Text("velmo: " + label + " -> " + written + " (" + time_Format(song_Seconds(stream)) + ")\n");
    }
    return 0;
}

// Everything the command renders and the account of it.
struct Job {
    const RenderOptions& options;
    std::vector<RenderInput> inputs;
    Summary summary;
};

int renderTune(Job& job, const RenderInput& input, bool showProgress);

// One tune; memory running out fails that tune alone, and its files are removed.
int renderFile(Job& job, const RenderInput& input, bool showProgress) {
    try {
        return renderTune(job, input, showProgress);
    } catch (const std::bad_alloc&) {
        try {
            return fail(job.summary, input.path, "out of memory");
        } catch (const std::bad_alloc&) {
            return 1;  // not even the line fits: the exit status says it
        }
    }
}

int renderTune(Job& job, const RenderInput& input, bool showProgress) {
    // The tune's title and author name its files; a tune that cannot play fails here, once.
    Session tune;
    const std::string problem = session_Open(tune, input.path);
    if (!problem.empty()) return fail(job.summary, input.path, problem);
    const velmo_info* info = velmo_get_info(tune.player);
    std::vector<int32_t> songs;
    if (!choice_Songs(job.options.choice, input.path, songs)) return job.summary.failed(input.path, ""), 1;
    const int voiceCount = velmo_voice_count(tune.player);
    int status = 0;
    for (int32_t song : songs) {
        int result = renderSong(job.options, input, *info, voiceCount, song, job.summary, showProgress);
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
double estimatedCost(const SongChoice& choice, const std::string& path) {
    velmo_status status;
    velmo_info* info = input_ReadInfo(path, &status);
    if (!info) return 0;  // it fails at once
    const bool busy = info->type == 'D' || info->type == 'S';
    double cost = (choice.allSongs ? info->songs : 1) * (busy ? 6.0 : 1.0) * (info->stereo ? 2.0 : 1.0);
    velmo_free_info(info);
    return cost;
}

std::vector<size_t> slowestFirst(const Job& job) {
    std::vector<double> cost(job.inputs.size());
    for (size_t i = 0; i < job.inputs.size(); ++i) cost[i] = estimatedCost(job.options.choice, job.inputs[i].path);
    std::vector<size_t> order(job.inputs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cost[a] > cost[b]; });
    return order;
}

// The files shared out among the workers, and what they have done so far.
struct WorkQueue {
    explicit WorkQueue(Job& j) : job(j), order(slowestFirst(j)) {}
    Job& job;
    const std::vector<size_t> order;  // of the files, as they are handed out
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable changed;
    size_t finished = 0;  // files done
    size_t running = 0;   // workers still taking files
    int status = 0;       // the highest status a file gave
};

void work(WorkQueue& queue) {
    const std::vector<RenderInput>& inputs = queue.job.inputs;
    for (size_t index; !stopRequested && (index = queue.next++) < inputs.size();) {
        int result = renderFile(queue.job, inputs[queue.order[index]], false);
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
int renderInWorkers(Job& job) {
    bool showProgress = progress_Wanted(job.options.quiet);
    size_t total = job.inputs.size();
    WorkQueue queue{job};
    std::vector<std::thread> workers;
    {
        // Stop signals are handled on this thread; the workers only see the flag.
        SignalsBlocked blocked;
        size_t count = std::min(static_cast<size_t>(job.options.jobs), total);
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

int renderAll(Job& job) {
    if (job.options.jobs > 1 && job.inputs.size() > 1 && job.options.output != "-") return renderInWorkers(job);
    bool showProgress = progress_Wanted(job.options.quiet);
    int status = 0;
    for (const RenderInput& input : job.inputs) {
        int result = renderFile(job, input, showProgress);
        if (stopRequested) return signals_ExitStatus();
        if (result > 1) return result;
        if (result != 0) status = result;
    }
    return status;
}

}  // namespace

static int renderCommand(const RenderOptions& options);

int command_Render(const RenderOptions& options) {
    try {
        return renderCommand(options);
    } catch (const std::bad_alloc&) {
        // Outside any one tune (the list of inputs, the summary): the command stops here.
        std::fputs("velmo: out of memory\n", stderr);
        return 1;
    }
}

static int renderCommand(const RenderOptions& options) {
    const auto began = std::chrono::steady_clock::now();
    Job job{options, {}, {}};
    job.inputs = collection_Inputs(options.files, options.recursive, job.summary);
    std::vector<std::string> paths;
    for (const RenderInput& input : job.inputs) paths.push_back(input.path);
    inputIds = output_InputIds(paths);
    int status = renderAll(job);
    if (status == 0 && job.summary.anyFailed()) status = 1;
    // With several tunes the lines of the failures have scrolled away: the account at the end.
    if (!options.quiet && !stopRequested && (options.files.size() > 1 || collection_NamesFolder(options.files))) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        report_Text(job.summary.text(seconds));
    }
    return status;
}
