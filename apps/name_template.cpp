// SPDX-License-Identifier: MIT
#include "name_template.h"

#include <cstring>

// Refuses what name_Expand would otherwise pass over in silence, such as an unknown letter after
// '%'.
std::string name_Check(const std::string& pattern) {
    if (pattern.empty()) return "--name: the template is empty";
    if (pattern.front() == '/') return "--name: '" + pattern + "' must name a path inside the output folder";
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 == pattern.size() || !std::strchr("atnf%", pattern[i + 1]))
            return "--name: '" + pattern + "': use %a (author), %t (title), %n (song), %f (file name) or %%";
        // Steps over the letter too, so that '%%n' is read as a percent sign and a plain n.
        ++i;
    }
    // A folder part of its own that climbs out of the output folder.
    for (size_t at = 0; at <= pattern.size();) {
        size_t slash = pattern.find('/', at);
        if (slash == std::string::npos) slash = pattern.size();
        const std::string part = pattern.substr(at, slash - at);
        // Only the template's own text is tested here. A title of '..' is dealt with by
        // name_Clean, which makes it '__'.
        if (part == "." || part == "..") return "--name: '" + pattern + "' must name a path inside the output folder";
        at = slash + 1;
    }
    return {};
}

bool name_HasSong(const std::string& pattern) {
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] == 'n') return true;
        // Skips the pair, so '%%n' does not count as a song number.
        ++i;
    }
    return false;
}

std::string name_Clean(const std::string& text, size_t room) {
    std::string name;
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 characters whole.
    for (unsigned char c : text) name += c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) ? '_' : static_cast<char>(c);
    // Leading and trailing spaces go; a leading dot would hide the file, a trailing one some systems drop.
    const size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (!name.empty() && name.front() == '.') name.front() = '_';
    if (!name.empty() && name.back() == '.') name.back() = '_';
    if (name.size() > room) {
        // name[cut] is the first byte dropped; if it continues a character, the cut moves back to
        // that character's start. An 'a' and a two-byte letter with room for 2 leave just 'a'.
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // inside a character
        name.resize(cut);
        while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    }
    // Text that vanishes altogether still gives a name, so the template 'a//b' becomes 'a/_/b'.
    return name.empty() ? "_" : name;
}

std::string name_Expand(const std::string& pattern, const NameFields& fields, size_t room) {
    std::string path, part;
    auto endPart = [&]() {
        if (!path.empty()) path += '/';
        // Cleaning follows the expansion, so room covers the whole part, and a '/' from a title
        // turns into '_' instead of making a folder.
        path += name_Clean(part, room);
        part.clear();
    };
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '/') {
            endPart();
            continue;
        }
        if (c != '%' || i + 1 == pattern.size()) {
            part += c;
            continue;
        }
        switch (pattern[++i]) {
            case 'a': part += fields.author.empty() ? "unknown" : fields.author; break;
            // An untitled tune is named by its file stem.
            case 't': part += fields.title.empty() ? fields.stem : fields.title; break;
            case 'n': part += std::to_string(fields.song); break;
            case 'f': part += fields.stem; break;
            default: part += pattern[i]; break;  // %%
        }
    }
    endPart();
    return path;
}
