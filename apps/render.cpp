// velmo render: tunes to sound files or raw PCM, one after another or on
// worker threads. Each song gets a player of its own, so neither the order of
// the work nor the thread it runs on changes a single sample.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "commands.h"
#include "output.h"
#include "progress.h"
#include "session.h"
#include "signals.h"
#include "tags.h"
#include "timetext.h"
#include "voice_render.h"

constexpr int32_t kBlockFrames = 4096;

bool choice_Songs(const SongChoice& choice, const std::string& path, std::vector<int32_t>& songs) {
    songs.clear();
    if (choice.song > 0 && !choice.allSongs) {
        songs.push_back(choice.song - 1);
        return true;
    }
    // The song count and default song as a playable tune has them: a tune
    // that cannot start is reported here, once.
    Session probe;
    std::string problem = session_Open(probe, path, -1);
    if (!problem.empty()) {
        report_Error(path, problem);
        return false;
    }
    const TuneFacts facts = probe.facts;
    if (!choice.allSongs) {
        songs.push_back(facts.defaultSong);
        return true;
    }
    for (int32_t s = 0; s < facts.songCount; ++s) songs.push_back(s);
    return true;
}

bool choice_OpenStream(const SongChoice& choice, const std::string& path, int32_t song, Session& session,
                       PcmStream& stream, double& seconds) {
    std::string problem = session_Open(session, path, song);
    if (!problem.empty()) {
        report_Error(path, problem);
        return false;
    }
    double fade = choice.fade >= 0 ? choice.fade : 0;
    if (choice.length >= 0) {
        seconds = choice.length;
    } else {
        velmo_length_options options{};
        options.loops = choice.loops;
        options.no_fade = choice.noFade ? 1 : 0;
        velmo_length length;
        const velmo_status status = velmo_song_length(session.player, song < 0 ? 0 : song, &options, &length);
        if (status != VELMO_OK) {
            report_Error(path, velmo_status_text(status));
            return false;
        }
        seconds = static_cast<double>(length.length_ms) / 1000;
        if (choice.fade < 0) fade = static_cast<double>(length.fade_ms) / 1000;
    }
    pcm_Init(stream, session, time_ToFrames(seconds), time_ToFrames(fade));
    if (choice.start > 0) {
        const int64_t ms = std::llround(choice.start * 1000);
        const int64_t frames = pcm_SeekFrame(ms);
        if (frames >= stream.totalFrames) {
            report_Error(path, "--start " + time_Format(choice.start) + " is not before the song's end at " +
                                   time_Format(seconds));
            return false;
        }
        const velmo_status status = velmo_seek(session.player, ms);
        if (status != VELMO_OK) {
            report_Error(path, velmo_status_text(status));
            return false;
        }
        stream.doneFrames = frames;
    }
    return true;
}

static std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One song into its output; 0, 1 on failure, or the stop status.
static int renderSong(const RenderOptions& options, const std::string& path, int32_t song, bool showProgress) {
    if (voiceRender_Needed(options.voices)) return voiceRender_Song(options, path, song, showProgress);
    Session session;
    PcmStream stream;
    double seconds = 0;
    if (!choice_OpenStream(options.choice, path, song, session, stream, seconds)) return 1;
    std::string outPath = options.output.empty() ? output_ReplaceExtension(path, ".wav") : options.output;
    if (options.choice.allSongs && outPath != "-") outPath = output_SongName(outPath, song + 1);
    OutputKind kind;
    if (!output_KindFor(outPath, kind)) {
        report_Error(path, "cannot tell the format of " + outPath + " (use .wav, .flac, .ogg or -)");
        return 1;
    }
    OutputFile out;
    std::string problem = output_Open(out, outPath, kind);
    if (!problem.empty()) {
        report_Error(path, problem);
        return 1;
    }
    if (out.sound && velmo_get_info(session.player)) tags_Write(out.sound, tags_For(*velmo_get_info(session.player), song + 1));
    Progress progress;
    progress_Begin(progress, showProgress, baseName(path), song + 1, session.facts.songCount, stream.doneFrames,
                   stream.totalFrames);
    std::vector<int16_t> block(static_cast<size_t>(kBlockFrames) * 2);
    for (int32_t frames; (frames = pcm_Next(stream, block.data(), kBlockFrames)) > 0;) {
        problem = output_Write(out, block.data(), frames);
        if (!problem.empty() || stopRequested) break;
        progress_Update(progress, stream.doneFrames);
    }
    progress_End(progress);
    if (stopRequested) {
        output_Abandon(out);
        return signals_ExitStatus();
    }
    if (problem.empty()) problem = output_Commit(out);
    if (!problem.empty()) {
        output_Abandon(out);
        report_Error(path, problem);
        return 1;
    }
    if (options.verbose)
        report_Text("velmo: " + path + ": song " + std::to_string(song + 1) + " -> " + outPath + " (" +
                    time_Format(seconds) + ")\n");
    return 0;
}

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
    velmo_info* info = velmo_read_info_file(path.c_str(), &status);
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
