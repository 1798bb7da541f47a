/* SPDX-License-Identifier: MIT */
// The sound card, through SDL: one stereo 16-bit output at the given rate,
// the list of devices, and the volume applied to what is played.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Opens the named output device (empty: the default one); 0 after reporting
// why it cannot be opened, in one line: the noise the sound libraries print
// on the way (ALSA's, for one) is silenced. Ctrl-C stays with the tool: SDL
// installs no signal handlers.
SDL_AudioDeviceID audio_OpenDevice(int rate, const std::string& name);
// Prints the output devices, one name a line; the exit status.
int audio_ListDevices();

// "--volume" as a factor: "-6", "-6dB", "+3 dB" or "50%"; empty on success,
// else the usage problem. From -60 dB to +20 dB (0.1% to 1000%), or 0%.
std::string audio_ParseVolume(const std::string& text, double& gain);
// Multiplies `count` samples by the gain, rounding and clipping.
void audio_Scale(int16_t* samples, size_t count, double gain);
