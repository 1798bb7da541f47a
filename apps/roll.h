/* SPDX-License-Identifier: MIT */
// velmo roll: a piano roll of a song as a PNG or SVG picture.
#pragma once

#include <functional>

namespace CLI {
class App;
}

// Adds the `roll` subcommand and its options to the app. The function it
// returns runs the command once the command line is parsed: the exit status
// when `roll` was the command named, -1 when another one was.
std::function<int()> roll_Add(CLI::App& app);
