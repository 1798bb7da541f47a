/* SPDX-License-Identifier: MIT */
// The one-line progress display on standard error (terminals only).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct Progress {
    bool enabled;
    std::string label;
    int32_t song, songCount;  // 1-based for display
    int64_t startMs;          // where the song's output began
    int64_t totalMs;          // where it ends
    std::chrono::steady_clock::time_point start, lastDraw;
    size_t drawnWidth;
};

// True when progress may be shown: standard error is a terminal and not quiet.
bool progress_Wanted(bool quiet);
void progress_Begin(Progress& progress, bool enabled, const std::string& label, int32_t song, int32_t songCount,
                    int64_t startMs, int64_t totalMs);
// Redraws at most ten times a second; doneMs is the position within the song.
void progress_Update(Progress& progress, int64_t doneMs);
// Removes the line.
void progress_End(Progress& progress);
// Audio seconds per wall-clock second.
double progress_Speed(double audioSeconds, double wallSeconds);
