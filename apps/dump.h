/* SPDX-License-Identifier: MIT */
// velmo dump: what a song does with the sound chips, one row per player
// period (each voice's pitch, note, volume and distortion, the clock
// arrangement, the player's processor time), and with --profile the share
// of each period the tune's code needs, per song.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

struct DumpOptions;
struct DumpOptionsDeleter {
    void operator()(DumpOptions* options) const;
};

// The subcommand and the options it fills in.
struct DumpCommand {
    CLI::App* command;
    std::unique_ptr<DumpOptions, DumpOptionsDeleter> options;
};

// Adds `dump` with its options to the application.
DumpCommand dump_Add(CLI::App& app);
// Runs it, once the command line chose it: the exit status (0, 1 when the
// file fails, 2 for a usage error).
int dump_Run(const DumpCommand& dump);
