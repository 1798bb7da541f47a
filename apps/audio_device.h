/* SPDX-License-Identifier: MIT */
// The sound card, through SDL: one stereo 16-bit output at the given rate.
#pragma once

#include <SDL.h>

// Opens the default output device; 0 after reporting why it cannot be opened.
// Ctrl-C stays with the tool: SDL installs no signal handlers.
SDL_AudioDeviceID audio_OpenDevice(int rate);
