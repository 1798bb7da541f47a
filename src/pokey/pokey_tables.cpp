// SPDX-License-Identifier: MIT
// The polynomial-counter tables. They never change, so they are computed by
// the compiler and shared by every chip of every machine.
#include "pokey/pokey.h"

namespace {

constexpr PolyTables buildTables() {
    PolyTables t{};
    // 17-bit shift register, taps at bits 0 and 5, output bit 0.
    uint32_t s = 0x1FFFF;
    for (uint32_t i = 0; i < 131072; ++i) {
        t.poly17[i] = (s & 1) ? 15 : 0;
        s = (s >> 1) | (((s ^ (s >> 5)) & 1) << 16);
    }
    for (uint32_t i = 0; i < kPolyTableSize; ++i) {
        t.poly4[i] = kPoly4Pattern[i % 15];
        t.poly5[i] = kPoly5Pattern[i % 31];
    }
    return t;
}

}  // namespace

constexpr PolyTables kPolyTables = buildTables();
