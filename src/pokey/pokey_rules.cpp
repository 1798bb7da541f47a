// SPDX-License-Identifier: MIT
// The eight output rules of a channel at a reload, one routine per channel.
// Pattern positions use the cycle already advanced for this machine cycle.
#include "pokey/pokey.h"

namespace {

inline uint8_t p4(const PokeyChip& chip) { return kPolyTables.poly4[chip.poly4Offset + chip.cycle]; }
inline uint8_t p5(const PokeyChip& chip) { return kPolyTables.poly5[chip.poly5Offset + chip.cycle]; }
inline uint8_t p17(const PokeyChip& chip) { return kPolyTables.poly17[chip.cycle & chip.poly17Mask]; }

// 0: 17-bit (or 9-bit) noise, sampled when the 5-bit counter is high.
template <int C> void rule0(PokeyChip& chip) {
    if (p5(chip)) pokey_SetLane(chip.output, C, p17(chip));
}
// 1 and 3: toggle on the 5-bit counter.
template <int C> void rule1(PokeyChip& chip) { pokey_FlipLane(chip.output, C, p5(chip)); }
// 2: 4-bit noise, sampled when the 5-bit counter is high.
template <int C> void rule2(PokeyChip& chip) {
    if (p5(chip)) pokey_SetLane(chip.output, C, p4(chip));
}
// 4: 17-bit (or 9-bit) noise.
template <int C> void rule4(PokeyChip& chip) { pokey_SetLane(chip.output, C, p17(chip)); }
// 5 and 7: pure tone.
template <int C> void rule5(PokeyChip& chip) { pokey_FlipLane(chip.output, C, 15); }
// 6: 4-bit noise.
template <int C> void rule6(PokeyChip& chip) { pokey_SetLane(chip.output, C, p4(chip)); }

}  // namespace

#define VELMO_RULES(C) {rule0<C>, rule1<C>, rule2<C>, rule1<C>, rule4<C>, rule5<C>, rule6<C>, rule5<C>}

const OutputRuleRoutine outputRuleRoutines[4][8] = {
    VELMO_RULES(0), VELMO_RULES(1), VELMO_RULES(2), VELMO_RULES(3),
};

#undef VELMO_RULES
