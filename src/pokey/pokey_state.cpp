// SPDX-License-Identifier: MIT
// Chip state: power-on, reset and the end-of-frame fold.
#include "pokey/pokey.h"

PokeyChip pokey_PowerOn() {
    PokeyChip chip{};
    for (int c = 0; c < 4; ++c) {
        chip.reload[c] = 1;
        chip.counter[c] = 1;
        chip.ruleRoutine[c] = outputRuleRoutines[c][0];
        chip.audible.ch[c] = 15;
    }
    chip.baseDivider = 28;
    chip.poly17Mask = 131071;
    chip.voiceMask.word = kAllChannelsHeard;
    return chip;
}

// The output filters, the timer flag and the voice mask are not part of the
// reset: they keep whatever the chip held before.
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
    // The writes above leave periods alone where a register kept its value.
    pokey_RecomputePeriods(chip);
    chip.sampleAccumulator = 0;
}

void pokey_EndFrame(PokeyChip& chip) {
    chip.cycle &= 0x7FFFFFFF;
    chip.poly4Offset = (chip.poly4Offset + chip.cycle) % 15 - chip.cycle;
    chip.poly5Offset = (chip.poly5Offset + chip.cycle) % 31 - chip.cycle;
}
