/* SPDX-License-Identifier: MIT */
// The tool's help and version texts: option help grouped under the same
// headings in every command and wrapped to the terminal's width, an EXAMPLES
// block, and a version line naming the library and what is built in.
#pragma once

#include <memory>
#include <string>

namespace CLI {
class Formatter;
}

// The headings options are grouped under, in every command.
inline const char* const kInput = "Input";
inline const char* const kOutput = "Output";
inline const char* const kLength = "Length";
inline const char* const kVoices = "Voices";
inline const char* const kFormat = "Format";
inline const char* const kPlayback = "Playback";

// A help formatter that wraps descriptions to `width` columns (0: the
// terminal's width, else $COLUMNS, else 80).
std::shared_ptr<CLI::Formatter> help_Formatter(int width = 0);
// Text wrapped at spaces to `width` columns, each line after the first
// indented by `indent` spaces. A word longer than a line stands alone.
std::string help_Wrap(const std::string& text, size_t indent, size_t width);

// The EXAMPLES block of `velmo --help`.
std::string help_Examples();
// "velmo 1.3.0 (library 1.3.0)" and a line of what is built in.
std::string help_Version(const char* toolVersion);
