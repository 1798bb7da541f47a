// SPDX-License-Identifier: MIT
// The chip's entry for the frame driver.
#include "pokey/pokey.h"

void pokey_Run(PokeyChip& chip, uint32_t cycles, SampleSink& sink) { pokey_RunEvents(chip, cycles, sink); }
