// SPDX-License-Identifier: MIT
// The sound chips alone. An input is
//
//   byte 0   bit 0: ring step 2 (stereo layout) instead of 1
//   then     3 bytes per operation: kind, x, y
//
// with the kind's low 3 bits choosing the operation and bit 3 the chip:
// 0-1 write y to $D200 + (x & 31), 2 run (x y) machine cycles (at least 1),
// times 16 when kind bit 6 is set, 3 run one scanline (114 cycles), 4 end a frame, 5 read
// $D200 + x, 6 raise the interrupt bits x, 7 reset the chip.
//
// Both chips start as at power-on, reset once, with RANDOM at its seed. Every
// run goes through pokey_Run and, from the same starting state, through the
// per-cycle reference engine, each into a ring of its own; both must lay the
// same samples into the same entries and leave the chip in the same state.
#include <cstring>
#include <memory>

#include "fuzz_inputs.h"
#include "machine/machine.h"
#include "pokey/pokey.h"

namespace {

constexpr size_t kOperationBytes = 3;
// Two engines per run; about a second of chip time per input in all.
constexpr uint32_t kCycleBudget = 2000000;

// The chips and two rings of the machine's size, one per engine; the write
// position and the step are shared, as both engines must end at the same one.
struct Rig {
    PokeyChip chips[2];
    uint32_t randomState;
    uint32_t writeIndex;
    uint32_t step;
    int16_t fastSamples[kSampleRingSize];
    int16_t referenceSamples[kSampleRingSize];
};

Rig& rig() {
    static const std::unique_ptr<Rig> b = std::make_unique<Rig>();
    return *b;
}

// The fields a run changes must end equal, not only the samples: the next
// run starts from them.
const char* differingField(const PokeyChip& a, const PokeyChip& b) {
    if (a.timerFlag != b.timerFlag) return "block and per-cycle engines disagree on the timer event";
    if (a.cycle != b.cycle) return "block and per-cycle engines disagree on the cycle count";
    if (a.basePhase != b.basePhase) return "block and per-cycle engines disagree on the base clock phase";
    if (a.sampleAccumulator != b.sampleAccumulator) return "block and per-cycle engines disagree on the sample clock";
    if (a.filterLevel != b.filterLevel) return "block and per-cycle engines disagree on the filter level";
    if (a.output.word != b.output.word) return "block and per-cycle engines disagree on the channel outputs";
    if (a.highPassLatch.word != b.highPassLatch.word) return "block and per-cycle engines disagree on the high-pass latches";
    for (int c = 0; c < 4; ++c)
        if (a.counter[c] != b.counter[c]) return "block and per-cycle engines disagree on a channel counter";
    if (a.poly4Offset != b.poly4Offset || a.poly5Offset != b.poly5Offset)
        return "block and per-cycle engines disagree on the pattern positions";
    return nullptr;
}

const char* runBoth(Rig& b, PokeyChip& chip, uint32_t cycles) {
    PokeyChip reference = chip;
    SampleSink fast{b.fastSamples, kSampleRingMask, b.writeIndex, b.step};
    pokey_Run(chip, cycles, fast);
    SampleSink slow{b.referenceSamples, kSampleRingMask, b.writeIndex, b.step};
    pokey_RunReference(reference, cycles, slow);
    if (fast.writeIndex != slow.writeIndex) return "block and per-cycle engines made different sample counts";
    for (uint32_t i = b.writeIndex; i != fast.writeIndex; i = (i + b.step) & kSampleRingMask) {
        if (b.fastSamples[i] != b.referenceSamples[i]) return "block and per-cycle engines made different samples";
    }
    b.writeIndex = fast.writeIndex;
    if (const char* field = differingField(reference, chip)) return field;
    return nullptr;
}

void powerOn(Rig& b, uint32_t step) {
    for (PokeyChip& chip : b.chips) {
        chip = pokey_PowerOn();
        pokey_Reset(chip);
    }
    b.randomState = kRandomSeed;
    b.writeIndex = 0;
    b.step = step;
}

}  // namespace

const char* fuzz_ChipInput(const uint8_t* data, size_t size) {
    if (size == 0) return nullptr;
    Rig& b = rig();
    powerOn(b, (data[0] & 1) ? 2 : 1);
    uint32_t cyclesLeft = kCycleBudget;

    for (size_t at = 1; size - at >= kOperationBytes; at += kOperationBytes) {
        const uint8_t kind = data[at], x = data[at + 1], y = data[at + 2];
        PokeyChip& chip = b.chips[(kind >> 3) & 1];
        const char* problem = nullptr;
        switch (kind & 7) {
            case 0:
            case 1: pokey_Write(chip, static_cast<uint16_t>(0xD200 + (x & 31)), y); break;
            case 2:
            case 3: {
                uint32_t cycles = (kind & 7) == 3 ? 114 : (uint32_t(x) << 8 | y) * ((kind & 0x40) ? 16 : 1);
                if (cycles == 0) cycles = 1;
                if (cycles > cyclesLeft) cycles = cyclesLeft;
                if (cycles == 0) break;
                cyclesLeft -= cycles;
                problem = runBoth(b, chip, cycles);
                break;
            }
            case 4: pokey_EndFrame(chip); break;
            case 5: pokey_Read(b.randomState, static_cast<uint16_t>(0xD200 + x)); break;
            case 6: pokey_RaiseIrq(chip, x); break;
            case 7: pokey_Reset(chip); break;
        }
        if (problem != nullptr) return problem;
    }
    return nullptr;
}
