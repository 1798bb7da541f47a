/* SPDX-License-Identifier: MIT */
// velmo play with keys, when standard input and standard error are terminals.
#pragma once

#include "commands.h"

// True when play should take keys: both standard input and standard error
// are terminals and the status line is not turned off.
bool playInteractive_Wanted(const PlayOptions& options);
// Plays the songs with keys (play_keys.h); the exit status.
int playInteractive(const PlayOptions& options);
