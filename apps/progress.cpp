// SPDX-License-Identifier: MIT
#include "progress.h"

#include <unistd.h>

#include <cstdio>

#include "timetext.h"

// Keeps one status line on standard error, rewritten in place. progress_Begin must run first,
// since it sets every field the others read; progress_Update then redraws, and progress_End blanks
// the line. They share drawnWidth, the length of the text on screen that has to be covered.
bool progress_Wanted(bool quiet) { return !quiet && isatty(STDERR_FILENO); }

void progress_Begin(Progress& progress, bool enabled, const std::string& label, int32_t song, int32_t songCount,
                    int64_t startMs, int64_t totalMs) {
    progress.enabled = enabled;
    progress.label = label;
    progress.song = song;
    progress.songCount = songCount;
    progress.startMs = startMs;
    progress.totalMs = totalMs;
    progress.start = std::chrono::steady_clock::now();
    // A second in the past lets the first update draw at once.
    progress.lastDraw = progress.start - std::chrono::seconds(1);
    progress.drawnWidth = 0;
}

double progress_Speed(double audioSeconds, double wallSeconds) {
    return wallSeconds > 0 ? audioSeconds / wallSeconds : 0;
}

void progress_Update(Progress& progress, int64_t doneMs) {
    if (!progress.enabled) return;
    auto now = std::chrono::steady_clock::now();
    // An update at or past the end skips the 100 ms limit, so the final position shows.
    if (now - progress.lastDraw < std::chrono::milliseconds(100) && doneMs < progress.totalMs) return;
    progress.lastDraw = now;
    double wall = std::chrono::duration<double>(now - progress.start).count();
    double audio = static_cast<double>(doneMs) / 1000;
    // Speed counts only audio since startMs: from 60000 to 90000 in 3 seconds is 10.0x.
    double rendered = static_cast<double>(doneMs - progress.startMs) / 1000;
    char line[512];
    int width = std::snprintf(line, sizeof line, "%s  song %d/%d  %s / %s  %.1fx", progress.label.c_str(),
                              progress.song, progress.songCount, time_Format(audio).c_str(),
                              time_Format(static_cast<double>(progress.totalMs) / 1000).c_str(),
                              progress_Speed(rendered, wall));
    if (width < 0) return;
    // snprintf returns the untruncated length, so a longer line counts as the 511 characters kept.
    size_t shown = static_cast<size_t>(width) < sizeof line ? static_cast<size_t>(width) : sizeof line - 1;
    // Spaces cover what a longer previous line left: 60 characters, then 57, adds 3.
    std::fprintf(stderr, "\r%s%*s", line, progress.drawnWidth > shown ? static_cast<int>(progress.drawnWidth - shown) : 0,
                 "");
    std::fflush(stderr);
    progress.drawnWidth = shown;
}

void progress_End(Progress& progress) {
    if (!progress.enabled || progress.drawnWidth == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(progress.drawnWidth), "");
    std::fflush(stderr);
    progress.drawnWidth = 0;
}
