// SPDX-License-Identifier: MIT
// Tag decoding. Header text comes in whatever encoding the tune's author
// used, mostly Latin-1 or UTF-8; valid UTF-8 is very unlikely to arise from
// Latin-1 text by chance, so it is kept, and everything else is Latin-1.
#include "api/tags.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The length of the valid UTF-8 sequence at p (at most `left` bytes), or 0:
// no overlong forms, no surrogates, nothing above U+10FFFF.
size_t utf8Sequence(const unsigned char* p, size_t left) {
    const unsigned char b = p[0];
    size_t n;
    uint32_t min, cp;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) n = 2, min = 0x80, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) n = 3, min = 0x800, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) n = 4, min = 0x10000, cp = b & 0x07;
    else return 0;
    if (n > left) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Without surrounding spaces and tabs, and then without one pair of
// surrounding double quotes.
void trim(const char*& s, size_t& n) {
    while (n > 0 && (*s == ' ' || *s == '\t')) ++s, --n;
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
    if (n >= 2 && s[0] == '"' && s[n - 1] == '"') ++s, n -= 2;
}

struct Entry {
    const char* key;    // decoded
    const char* value;  // decoded
    size_t line;        // the raw tag's index
};

}  // namespace

size_t tags_ToUtf8(const char* text, size_t n, char* out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        const size_t k = utf8Sequence(p + i, n - i);
        if (k > 0) {
            std::memcpy(out + o, p + i, k);
            o += k;
            i += k;
        } else {
            out[o++] = static_cast<char>(0xC0 | p[i] >> 6);
            out[o++] = static_cast<char>(0x80 | (p[i] & 0x3F));
            ++i;
        }
    }
    out[o] = '\0';
    return o;
}

bool tags_Decode(const velmo_tag* raw, size_t count, DecodedTags& out) {
    out = DecodedTags{};
    size_t room = 0;
    for (size_t i = 0; i < count; ++i) room += 2 * (std::strlen(raw[i].key) + std::strlen(raw[i].value)) + 2;
    Entry* entries = count ? static_cast<Entry*>(std::malloc(count * sizeof(Entry))) : nullptr;
    out.strings = static_cast<char*>(std::malloc(room + 1));
    out.tags = count ? static_cast<velmo_tag*>(std::malloc(count * sizeof(velmo_tag))) : nullptr;
    if ((count && (!entries || !out.tags)) || !out.strings) {
        std::free(entries);
        std::free(out.strings);
        std::free(out.tags);
        out = DecodedTags{};
        return false;
    }
    char* at = out.strings;
    for (size_t i = 0; i < count; ++i) {
        const char* value = raw[i].value;
        size_t n = std::strlen(value);
        trim(value, n);
        entries[i].key = at;
        at += tags_ToUtf8(raw[i].key, std::strlen(raw[i].key), at) + 1;
        entries[i].value = at;
        at += tags_ToUtf8(value, n, at) + 1;
        entries[i].line = i;
    }
    // By key, and within a key by line: each key's first entry keeps its
    // place, and takes the value of the key's last.
    std::sort(entries, entries + count, [](const Entry& a, const Entry& b) {
        const int c = std::strcmp(a.key, b.key);
        return c != 0 ? c < 0 : a.line < b.line;
    });
    size_t kept = 0;
    for (size_t g = 0; g < count;) {
        size_t end = g + 1;
        while (end < count && std::strcmp(entries[end].key, entries[g].key) == 0) ++end;
        const char* key = entries[g].key;
        const char* value = entries[end - 1].value;
        if (std::strcmp(key, "NAME") == 0) out.title = value;
        else if (std::strcmp(key, "AUTHOR") == 0) out.author = value;
        else if (std::strcmp(key, "DATE") == 0) out.date = value;
        else entries[kept++] = Entry{key, value, entries[g].line};
        g = end;
    }
    std::sort(entries, entries + kept, [](const Entry& a, const Entry& b) { return a.line < b.line; });
    for (size_t i = 0; i < kept; ++i) out.tags[i] = velmo_tag{entries[i].key, entries[i].value};
    out.count = kept;
    std::free(entries);
    return true;
}
