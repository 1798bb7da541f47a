// Chip state, polynomial tables, reset and the end-of-frame fold.
#include "player/sample_ring.h"
#include "pokey/pokey.h"

PolyTables polyTables[2];

// Power-on state: harmless to run even before the first reset.
static PokeyChip initialChip(int index) {
    PokeyChip chip{};
    for (int c = 0; c < 4; ++c) {
        chip.reload[c] = 1;
        chip.counter[c] = 1;
        chip.ruleRoutine[c] = outputRuleRoutines[c][0];
        chip.audible.ch[c] = 15;
    }
    chip.baseDivider = 28;
    chip.poly17Mask = 131071;
    chip.tables = &polyTables[index];
    return chip;
}

PokeyChip pokeyChips[2] = {initialChip(0), initialChip(1)};

void pokey_BuildTables(PokeyChip& chip) {
    PolyTables& t = (&chip == &pokeyChips[1]) ? polyTables[1] : polyTables[0];
    chip.tables = &t;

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
}

void pokey_Reset(PokeyChip& chip) {
    for (int c = 0; c < 4; ++c) {
        chip.reload[c] = 0;
        chip.counter[c] = 1;
        chip.audf[c] = 0;
    }
    chip.irqen = chip.irqst = chip.irqPending = 0;
    chip.poly4Offset = chip.poly5Offset = 0;
    chip.cycle = chip.basePhase = 0;
    chip.baseDivider = 28;
    chip.audible.word = chip.volumeOnly.word = chip.volume.word = 0;
    chip.highPass.word = chip.highPassLatch.word = chip.output.word = 0;
    for (int c = 0; c < 4; ++c) chip.audc[c] = 0;

    // These writes still see the previous AUDCTL, so leaving a joined mode
    // restarts the upper channel's counter at 2.
    for (uint16_t r = 0; r < 16; ++r) pokey_Write(chip, 0xD200 + r, 0);

    chip.audctl = 0;
    chip.sampleAccumulator = 0;
    sampleRing.writeIndex = 0;
}

void pokey_EndFrame(PokeyChip& chip) {
    chip.cycle &= 0x7FFFFFFF;
    chip.poly4Offset = (chip.poly4Offset + chip.cycle) % 15 - chip.cycle;
    chip.poly5Offset = (chip.poly5Offset + chip.cycle) % 31 - chip.cycle;
}
