// SPDX-License-Identifier: MIT
// The plug-in's playback handles, compiled into the drivers rather than taken
// from the plug-in module. The plug-in makes one shared player at its first
// open and keeps it for the life of the library, so that what a machine keeps
// across a load (filter levels, timer flags, the RANDOM generator, the held
// output levels) carries from one file to the next. A fuzzer runs many inputs
// in one library; with the handle code in this file the driver can forget that
// player before each input, and every input starts as in a freshly loaded
// plug-in. Within an input the player carries over from open to open as it does
// for a host.
#include "plugin/play_handle.cpp"

#include "fuzz_inputs.h"

void fuzz_DropPluginPlayer() {
    sharedPlayer.reset();
}

int fuzz_PluginPlayerSong() {
    return sharedPlayer ? velmo_current_song(sharedPlayer.get()) : -1;
}
