// velmo render: tunes to sound files or raw PCM, one after another or in
// worker processes (the engine's state is global, so workers are processes).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "isolate.h"
#include "output.h"
#include "progress.h"
#include "session.h"
#include "signals.h"
#include "timetext.h"

constexpr int32_t kBlockFrames = 4096;

double choice_Length(const SongChoice& choice, int statedSeconds) {
    if (choice.length >= 0) return choice.length;
    return statedSeconds > 0 ? statedSeconds : kDefaultSeconds;
}

bool choice_Songs(const SongChoice& choice, const std::string& path, std::vector<int32_t>& songs) {
    songs.clear();
    if (choice.song > 0 && !choice.allSongs) {
        songs.push_back(choice.song - 1);
        return true;
    }
    TuneFacts facts;
    if (!isolate_Probe(path, facts)) return false;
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
    seconds = choice_Length(choice, session.facts.statedSeconds);
    pcm_Init(stream, session, time_ToFrames(seconds), time_ToFrames(choice.fade));
    return true;
}

static std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Runs in a child process of its own (isolate.h).
static int renderSong(const RenderOptions& options, const std::string& path, int32_t song, bool showProgress) {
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
    Progress progress;
    progress_Begin(progress, showProgress, baseName(path), song + 1, session.facts.songCount, stream.totalFrames);
    static int16_t block[kBlockFrames * 2];
    for (int32_t frames; (frames = pcm_Next(stream, block, kBlockFrames)) > 0;) {
        problem = output_Write(out, block, frames);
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
        std::fprintf(stderr, "velmo: %s: song %d -> %s (%s)\n", path.c_str(), song + 1, outPath.c_str(),
                     time_Format(seconds).c_str());
    return 0;
}

static int renderFile(const RenderOptions& options, const std::string& path, bool showProgress) {
    std::vector<int32_t> songs;
    if (!choice_Songs(options.choice, path, songs)) return 1;
    int status = 0;
    for (int32_t song : songs) {
        int result = isolate_Run(path, [&] { return renderSong(options, path, song, showProgress); });
        if (stopRequested) return signals_ExitStatus();
        if (result > 1) return result;
        if (result != 0) status = result;
    }
    return status;
}

// Up to `jobs` children at a time, one file each.
static int renderInWorkers(const RenderOptions& options) {
    bool showProgress = progress_Wanted(options.quiet);
    size_t next = 0, finished = 0, total = options.files.size();
    bool forwarded = false;
    std::vector<pid_t> running;
    int status = 0;
    std::fflush(nullptr);
    while (finished < total) {
        while (static_cast<int>(running.size()) < options.jobs && next < total && !stopRequested) {
            pid_t pid = fork();
            if (pid == 0) {
                int result = renderFile(options, options.files[next], false);
                std::fflush(nullptr);
                _exit(result);
            }
            if (pid < 0) {
                // No more processes: render this one here.
                int result = renderFile(options, options.files[next], false);
                if (result != 0 && status < result) status = result;
                ++finished;
            } else {
                running.push_back(pid);
            }
            ++next;
        }
        if (running.empty()) break;
        int childStatus = 0;
        pid_t done = wait(&childStatus);
        if (done < 0) {
            if (errno != EINTR) break;
            // Pass a stop request on; Ctrl-C reaches the workers by itself, a kill of this process does not.
            if (stopRequested && !forwarded)
                for (pid_t pid : running) kill(pid, SIGTERM);
            forwarded = stopRequested != 0;
            continue;
        }
        running.erase(std::remove(running.begin(), running.end(), done), running.end());
        ++finished;
        int result = isolate_ExitStatus(childStatus);
        if (result != 0 && status < result) status = result;
        if (showProgress) {
            std::fprintf(stderr, "\rrendered %zu/%zu files", finished, total);
            std::fflush(stderr);
        }
    }
    if (showProgress) std::fprintf(stderr, "\r%*s\r", 40, "");
    if (stopRequested) return signals_ExitStatus();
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
