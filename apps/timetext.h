/* SPDX-License-Identifier: MIT */
// Times given on the command line and shown to the user. Every time option of
// every command (--length, --fade, --start, ...) is read by time_Option, so
// that each accepts the same forms and refuses with the same words.
#pragma once

#include <cstdint>
#include <string>

// Longest time accepted: six hours still fits a plain WAV file.
constexpr double kMaxSeconds = 6 * 3600.0;

// Reads "90", "90s", "1.5", "1:30", "1:30.25" or "1:02:03.5" as seconds.
// After a colon, minutes and seconds have two digits and stay below 60
// ("1:05", not "1:5"). False when the text is not such a time (a sign is
// never part of one).
bool time_Parse(const std::string& text, double& seconds);

// A time option's value in ms (the library's unit), rounded to the nearest,
// or why the text cannot be one: not a time, longer than 6:00:00, or (unless
// allowZero) not above 0. Empty text gives fallbackMs.
struct TimeValue {
    int64_t ms = 0;
    std::string problem;  // empty on success; else "OPTION: ..." for the usage error
};
TimeValue time_Option(const std::string& option, const std::string& text, int64_t fallbackMs, bool allowZero);

// "m:ss", or "m:ss.t" when tenths matter.
std::string time_Format(double seconds);
