/* SPDX-License-Identifier: MIT */
// Rendering many tunes at once: the tunes that FILE... and folders name,
// where each song's file goes (an output folder that keeps the tree, a name
// template), and the account of what was written, skipped and failed.
#pragma once

#include <velmo/velmo.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "commands.h"

// One tune to render.
struct RenderInput {
    std::string path;    // a file, or "-" for standard input
    std::string subdir;  // under the output folder: the folders between the named folder and the tune ("a/b/")
};

// What the command did, from any worker thread.
class Summary {
public:
    void written(const std::string& path);
    void skipped(const std::string& path);
    // Reported already as it happened; `why` empty when the reason was given there alone.
    void failed(const std::string& subject, const std::string& why);
    // False when another song of this command writes `path` already (`by` is then that one).
    bool claim(const std::string& path, const std::string& label, std::string& by);
    bool anyFailed();
    // "velmo: 3 files written, 1 skipped, 1 failed in 0:02.5", then a line for each skipped and failed one.
    std::string text(double seconds);

private:
    std::mutex lock_;
    size_t written_ = 0;
    std::vector<std::string> skipped_;
    std::vector<std::pair<std::string, std::string>> failed_;
    std::map<std::string, std::string> claimed_;
};

// The tunes FILE... names: a file as it is, "-" as standard input, and a
// folder's tunes (names ending in .qem, any case; with `recursive` those of
// its subfolders too, keeping each one's place in the tree), in name order.
// A folder without `recursive`, or one that cannot be read, is reported and
// counted as failed.
std::vector<RenderInput> collection_Inputs(const std::vector<std::string>& files, bool recursive, Summary& summary);
// True when FILE... names a folder.
bool collection_NamesFolder(const std::vector<std::string>& files);

// The file of song `song` (counted from 1) of a tune, as the options name
// it: -o's name (with -N for a song of --all-songs), else the template's name
// with the type's extension, in the output folder or beside the tune.
std::string collection_OutputPath(const RenderOptions& options, const RenderInput& input, const velmo_info& info,
                                  int song);
// Makes the folders a file's path needs; empty on success, else why not.
std::string collection_MakeFolders(const std::string& path);
