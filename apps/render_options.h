/* SPDX-License-Identifier: MIT */
// The options of velmo render beside the song options every command shares:
// inputs and folders, where the files go and under what names, their type
// and samples, what to do with existing files, threads and messages.
#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "voice_choice.h"

namespace CLI {
class App;
}

// The options as typed.
struct RenderTexts {
    std::vector<std::string> files;
    std::string output, outputDir, type, bits, quality, name;
    bool recursive = false, overwrite = false, skipExisting = false;
    int jobs = 1;
    bool quiet = false, verbose = false;
    VoiceTexts voices;
};

void renderOptions_Add(CLI::App* render, RenderTexts& texts);
// The options the texts and the song choice make; empty on success, else the usage problem.
std::string renderOptions_Make(const RenderTexts& texts, const SongChoice& choice, RenderOptions& options);
