/* SPDX-License-Identifier: MIT */
// The tags of a tune decoded once for display: every value as UTF-8, the
// title, author and date picked out, and a repeated key's later line winning.
#pragma once

#include <cstddef>

#include "velmo/velmo.h"

// Text as UTF-8: a run of bytes that is valid UTF-8 is kept, any other byte
// is read as Latin-1. Writes at most 2 * n bytes and a terminator; returns
// the bytes written before it.
size_t tags_ToUtf8(const char* text, size_t n, char* out);

// The decoded tags, in storage the record frees with one free() each.
struct DecodedTags {
    const char* title = nullptr;
    const char* author = nullptr;
    const char* date = nullptr;
    size_t count = 0;
    velmo_tag* tags = nullptr;  // `count` entries, the keys other than the three
    char* strings = nullptr;
};

// Decodes the raw tags; false when memory runs out (nothing is kept then).
bool tags_Decode(const velmo_tag* raw, size_t count, DecodedTags& out);
