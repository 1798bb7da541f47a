// Smallest real form of the sound chip until the full engine lands.
#include "pokey/pokey.h"

// Holds two chips and sets their starting state, but running a chip emits no samples and register
// writes are ignored.
PokeyChip pokeyChips[2];
PolyTables polyTables[2];

// The chip must be an element of pokeyChips, since its index there picks the table: the second
// chip gets polyTables[1].
void pokey_BuildTables(PokeyChip& chip) { chip.tables = &polyTables[&chip - pokeyChips]; }
void pokey_Reset(PokeyChip& chip) {
    for (int c = 0; c < 4; ++c) {
        chip.reload[c] = 1;
        // Not 0, which would count as 2^32 ticks.
        chip.counter[c] = 1;
        chip.audf[c] = 0;
        chip.audc[c] = 0;
    }
    chip.audctl = chip.irqen = chip.irqst = chip.irqPending = 0;
    chip.baseDivider = 28;
    chip.poly17Mask = 131071;
    chip.cycle = chip.basePhase = chip.poly4Offset = chip.poly5Offset = 0;
    chip.sampleAccumulator = 0;
}
void pokey_EndFrame(PokeyChip&) {}
void pokey_Write(PokeyChip&, uint16_t, uint32_t) {}
uint8_t pokey_Read(uint16_t) { return 0xFF; }
void pokey_RaiseIrq(uint8_t) {}
void pokey_Run(PokeyChip&, uint32_t) {}
