/* SPDX-License-Identifier: MIT */
// Times given on the command line and shown to the user.
#pragma once

#include <string>

// Longest render accepted: six hours still fits a plain WAV file.
constexpr double kMaxSeconds = 6 * 3600.0;

// Reads "90", "90.5", "1:30" or "1:30.25" as seconds. False when the text is
// not such a time, is negative, or has 60 or more seconds after a colon.
bool time_Parse(const std::string& text, double& seconds);
// "m:ss", or "m:ss.t" when tenths matter.
std::string time_Format(double seconds);
