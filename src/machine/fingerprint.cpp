// SPDX-License-Identifier: MIT
// The loop state of a machine: its values in a fixed byte layout, hashed
// with the memory's page hashes.
#include "machine/fingerprint.h"

#include <cstring>

namespace {

constexpr uint32_t kPageSize = 256;
constexpr uint32_t kPages = 65536 / kPageSize;

inline uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

// Four independent lanes over 8-byte words, then mixed: a few cycles per
// word, and every byte reaches every bit of the result.
uint64_t hashBytes(const uint8_t* p, size_t n, uint64_t seed) {
    uint64_t lane[4] = {seed ^ 0x9E3779B97F4A7C15ull, seed + 1, seed + 2, seed + 3};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * 0x100000001B3ull;
        }
    }
    uint64_t tail = n;
    for (; i < n; ++i) tail = (tail ^ p[i]) * 0x100000001B3ull;
    return mix(lane[0] ^ mix(lane[1]) ^ mix(lane[2] + 1) ^ mix(lane[3] + 2) ^ mix(tail + 3));
}

// The page's hash as it enters the memory's sum: mixed with its number, so
// that two pages swapping contents change the sum.
inline uint64_t pageTerm(uint32_t page, uint64_t hash) { return mix(hash + page * 0x9E3779B97F4A7C15ull); }

// The loop state's values other than memory. IRQST and a timer event not
// yet delivered are one value: the next period's first interrupt check
// turns the event into the IRQST bit before any instruction can tell them
// apart.
constexpr size_t kChipValues = 11;
constexpr size_t kValues = 12 + 2 * kChipValues;

void loopValues(const Machine& m, uint8_t* v) {
    const CpuState& c = m.cpu;
    v[0] = c.A;
    v[1] = c.X;
    v[2] = c.Y;
    v[3] = c.S;
    v[4] = uint8_t(c.PC);
    v[5] = uint8_t(c.PC >> 8);
    v[6] = cpu_GetStatus(c);
    v[7] = m.vcount;
    for (int k = 0; k < 4; ++k) v[8 + k] = uint8_t(m.randomState >> (8 * k));
    for (int chip = 0; chip < 2; ++chip) {
        const PokeyChip& p = m.chips[chip];
        uint8_t* w = v + 12 + kChipValues * chip;
        for (int ch = 0; ch < 4; ++ch) {
            w[ch] = uint8_t(p.audf[ch]);
            w[4 + ch] = p.audc[ch];
        }
        w[8] = p.audctl;
        w[9] = p.irqen;
        w[10] = uint8_t(p.irqst | (p.timerFlag ? 0x01 : 0));
    }
}

}  // namespace

uint64_t machine_LoopHash(const Machine& m, LoopFingerprinter& f) {
    if (!f.primed) {
        f.memoryHash = 0;
        for (uint32_t page = 0; page < kPages; ++page) {
            f.pageHash[page] = hashBytes(m.memory + page * kPageSize, kPageSize, page);
            f.memoryHash += pageTerm(page, f.pageHash[page]);
        }
        std::memcpy(f.shadow, m.memory, sizeof f.shadow);
        f.primed = true;
    } else {
        for (uint32_t page = 0; page < kPages; ++page) {
            const uint8_t* now = m.memory + page * kPageSize;
            uint8_t* seen = f.shadow + page * kPageSize;
            if (std::memcmp(now, seen, kPageSize) == 0) continue;
            const uint64_t hash = hashBytes(now, kPageSize, page);
            f.memoryHash += pageTerm(page, hash) - pageTerm(page, f.pageHash[page]);
            f.pageHash[page] = hash;
            std::memcpy(seen, now, kPageSize);
        }
    }
    uint8_t values[kValues];
    loopValues(m, values);
    return mix(hashBytes(values, sizeof values, 0x10095) ^ f.memoryHash);
}

bool machine_SameLoopState(const Machine& a, const Machine& b) {
    uint8_t va[kValues], vb[kValues];
    loopValues(a, va);
    loopValues(b, vb);
    return std::memcmp(va, vb, kValues) == 0 && std::memcmp(a.memory, b.memory, sizeof a.memory) == 0;
}

uint64_t machine_ChipRegisterHash(const Machine& m) {
    uint8_t v[18];
    for (int chip = 0; chip < 2; ++chip) {
        const PokeyChip& p = m.chips[chip];
        for (int ch = 0; ch < 4; ++ch) {
            v[9 * chip + ch] = uint8_t(p.audf[ch]);
            v[9 * chip + 4 + ch] = p.audc[ch];
        }
        v[9 * chip + 8] = p.audctl;
    }
    return hashBytes(v, sizeof v, 0xA0D);
}

bool machine_ChipsHoldStill(const Machine& m) {
    for (const PokeyChip& p : m.chips)
        for (uint8_t audc : p.audc)
            if ((audc & 0x0F) != 0 && (audc & 0x10) == 0) return false;
    return true;
}
