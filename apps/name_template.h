/* SPDX-License-Identifier: MIT */
// Output names from a template (--name): %a the author, %t the title, %n the
// song number, %f the tune's file stem, %% a percent sign. What a field puts
// in is made a safe file name: characters that file systems refuse become
// '_'. A '/' in the template itself makes folders.
#pragma once

#include <string>

struct NameFields {
    std::string author, title;  // as the library decodes them; empty when the tune has none
    std::string stem;           // the tune's file name without its extension ("stdin" for -)
    int song = 1;               // counted from 1
};

// Empty when the template can be used, else the usage problem.
std::string name_Check(const std::string& pattern);
// True when the template names the song number (%n).
bool name_HasSong(const std::string& pattern);
// The relative path the template gives (without an extension), each part
// at most `room` bytes long.
std::string name_Expand(const std::string& pattern, const NameFields& fields, size_t room);
// One name made safe for any file system: no '/', '\', ':', '*', '?', '"',
// '<', '>', '|' or control characters, no leading dot or space, no trailing
// dot or space, at most `room` bytes (cut between UTF-8 characters), never empty.
std::string name_Clean(const std::string& text, size_t room);
