/* SPDX-License-Identifier: MIT */
// Building QEM files in memory for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A segment header (start and end, low byte first) followed by its data.
inline Bytes segmentOf(uint16_t start, uint16_t end, const Bytes& data) {
    Bytes out = {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(end),
                 static_cast<uint8_t>(end >> 8)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline const Bytes kMarker = {0xFF, 0xFF};
