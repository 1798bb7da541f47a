// SPDX-License-Identifier: MIT
// Register writes and reads, the interrupt status and RANDOM.
#include "pokey/pokey.h"

// The 32-bit Windows C runtime's rand(), on every platform, so that noise read
// through RANDOM is the same everywhere and always within 0..32767.
uint32_t pokey_NextRandom(uint32_t& randomState) {
    randomState = randomState * 214013u + 2531011u;
    return (randomState >> 16) & 0x7FFF;
}

static bool isPureTone(uint8_t audc) { return (audc & 0xA0) == 0xA0; }

static uint8_t audibleUnless(bool silenced) { return silenced ? 0 : 15; }

// Periods and the silencing of too-short pure tones for the channel pair whose
// lower channel is l; fastBit and joinBit are the pair's AUDCTL bits.
static void recomputePair(PokeyChip& chip, int l, uint8_t fastBit, uint8_t joinBit) {
    const int h = l + 1;
    const bool fast = chip.audctl & fastBit;
    const bool joined = chip.audctl & joinBit;
    const int32_t fl = static_cast<int32_t>(chip.audf[l]);
    const int32_t fh = static_cast<int32_t>(chip.audf[h]);
    const bool pureL = isPureTone(chip.audc[l]);
    const bool pureH = isPureTone(chip.audc[h]);

    if (!fast) {
        chip.reload[l] = fl + 1;
        chip.reload[h] = joined ? 256 * fh + fl + 1 : fh + 1;
        chip.audible.ch[l] = audibleUnless(pureL && chip.reload[l] < 3);
        chip.audible.ch[h] = audibleUnless(pureH && chip.reload[h] < 3);
    } else if (!joined) {
        chip.reload[l] = fl + 4;
        chip.reload[h] = fh + 1;
        chip.audible.ch[l] = audibleUnless(pureL && chip.reload[l] < 80);
        chip.audible.ch[h] = audibleUnless(pureH && chip.reload[h] < 3);
    } else {
        chip.reload[l] = fl + 7;
        chip.reload[h] = 256 * fh + fl + 7;
        chip.audible.ch[l] = 0;
        chip.audible.ch[h] = audibleUnless(pureH && chip.reload[h] < 80);
    }
}

static void recomputePair1(PokeyChip& chip) { recomputePair(chip, 0, 0x40, 0x10); }
static void recomputePair2(PokeyChip& chip) { recomputePair(chip, 2, 0x20, 0x08); }

static void writeAudc(PokeyChip& chip, int c, uint8_t v) {
    chip.volume.ch[c] = v & 15;
    chip.volumeOnly.ch[c] = (v & 0x10) ? 15 : 0;
    chip.audc[c] = v;
    chip.outputRule[c] = v >> 5;
    chip.ruleRoutine[c] = outputRuleRoutines[c][v >> 5];
}

static void writeAudctl(PokeyChip& chip, uint8_t v) {
    const uint8_t old = chip.audctl;
    chip.baseDivider = (v & 0x01) ? 112 : 28;
    chip.poly17Mask = (v & 0x80) ? 511 : 131071;
    chip.highPass.ch[0] = (v & 0x04) ? 15 : 0;
    chip.audctl = v;
    chip.highPass.ch[1] = (v & 0x02) ? 15 : 0;
    recomputePair1(chip);
    recomputePair2(chip);
    if ((old ^ v) & 0x10) chip.counter[1] = 2;
    if ((old ^ v) & 0x08) chip.counter[3] = 2;
}

// A chip's periods and audibility follow from AUDF, AUDC and AUDCTL alone and
// are kept in step with them by every write, so a write that leaves AUDF or
// AUDCTL as it was changes nothing, and an AUDC write changes them only when
// it turns a pure tone on or off (bits 7 and 5).
static void writeAudf(PokeyChip& chip, int c, uint8_t v) {
    if (chip.audf[c] == v) return;
    chip.audf[c] = v;
    if (c < 2) recomputePair1(chip);
    else recomputePair2(chip);
}

static void writeAudcAndPeriods(PokeyChip& chip, int c, uint8_t v) {
    const bool purityChanged = (chip.audc[c] ^ v) & 0xA0;
    writeAudc(chip, c, v);
    if (!purityChanged) return;
    if (c < 2) recomputePair1(chip);
    else recomputePair2(chip);
}

void pokey_RecomputePeriods(PokeyChip& chip) {
    recomputePair1(chip);
    recomputePair2(chip);
}

void pokey_Write(PokeyChip& chip, uint16_t address, uint32_t value) {
    const uint8_t v = static_cast<uint8_t>(value);
    switch (address & 15) {
        case 0: writeAudf(chip, 0, v); break;
        case 1: writeAudcAndPeriods(chip, 0, v); break;
        case 2: writeAudf(chip, 1, v); break;
        case 3: writeAudcAndPeriods(chip, 1, v); break;
        case 4: writeAudf(chip, 2, v); break;
        case 5: writeAudcAndPeriods(chip, 2, v); break;
        case 6: writeAudf(chip, 3, v); break;
        case 7: writeAudcAndPeriods(chip, 3, v); break;
        case 8:
            if (chip.audctl != v) writeAudctl(chip, v);
            break;
        case 14:
            chip.irqst &= v;
            chip.irqen = v;
            chip.irqPending = (chip.irqen & chip.irqst) ? 1 : 0;
            break;
        default: break;  // STIMER, SKRES, POTGO, SEROUT, SKCTL: no effect
    }
}

uint8_t pokey_Read(uint32_t& randomState, uint16_t address) {
    if ((address & 15) == 10) return static_cast<uint8_t>(pokey_NextRandom(randomState) * 255 / 32767);
    return 0xFF;
}

void pokey_RaiseIrq(PokeyChip& chip, uint8_t bits) {
    chip.irqst |= bits;
    chip.irqPending = (chip.irqst & chip.irqen) ? 1 : 0;
}
