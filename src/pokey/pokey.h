/* SPDX-License-Identifier: MIT */
// The POKEY sound chip: state, tables, registers and the cycle engine. A chip
// knows nothing of the machine around it: it emits its samples into the sink
// it is handed, and it raises interrupts only by setting its own flags.
#pragma once

#include <cstdint>

struct PolyTables {
    uint8_t poly17[131072];
    uint8_t poly4[36000];
    uint8_t poly5[36000];
};

// Four channel bytes (0 or 15, or a volume) in one little-endian word, channel 1
// in the lowest byte, so the mixer can combine all four channels at once.
union ChannelBytes {
    uint8_t ch[4];
    uint32_t word;
};

// Byte c of a ChannelBytes changed through its whole word. The mixer reads
// the words right after the engine changes single channels: a byte store
// followed by a load of the word around it cannot be forwarded by the host
// and stalls it, a word store followed by a word load can. The compiler
// would turn the masked word store back into a byte store, so the new word
// is made opaque to it first.
inline void pokey_SetLane(ChannelBytes& b, int c, uint8_t v) {
    uint32_t w = (b.word & ~(0xFFu << (8 * c))) | uint32_t{v} << (8 * c);
#if defined(__GNUC__) && !defined(__wasm__)
    asm("" : "+r"(w));
#endif
    b.word = w;
}
inline void pokey_FlipLane(ChannelBytes& b, int c, uint8_t v) { b.word ^= uint32_t{v} << (8 * c); }

struct PokeyChip;

// What a channel's output flip-flop does at a reload. One routine per rule and
// channel, picked at the AUDC write, so a reload never decodes AUDC.
using OutputRuleRoutine = void (*)(PokeyChip& chip);

struct PokeyChip {
    uint32_t audf[4];
    uint8_t audc[4];
    uint8_t audctl;
    uint8_t irqen;
    uint8_t irqst;
    uint8_t irqPending;
    int32_t reload[4];
    uint32_t counter[4];
    uint8_t outputRule[4];  // AUDC bits 7..5
    OutputRuleRoutine ruleRoutine[4];  // outputRuleRoutines[c][outputRule[c]]
    ChannelBytes output;
    ChannelBytes audible;
    ChannelBytes volume;
    ChannelBytes volumeOnly;
    ChannelBytes highPass;
    ChannelBytes highPassLatch;
    uint32_t baseDivider;
    uint32_t poly17Mask;
    uint32_t cycle;
    uint32_t basePhase;
    uint32_t poly4Offset;
    uint32_t poly5Offset;
    uint8_t timerFlag;
    int32_t sampleAccumulator;
    double filterLevel;
    // Which channels reach the mix: byte c is $FF when channel c + 1 is heard,
    // 0 when it is muted. A muted channel runs on unchanged (its counter, its
    // output, the high-pass latch it clocks); only its level is left out of
    // the mix. Not touched by a reset.
    ChannelBytes voiceMask;
    // The output filters of the per-voice outputs, one per channel, each fed
    // only that channel's level; advanced only by runs that write per-voice
    // samples. Not touched by a reset.
    double voiceFilterLevel[4];
};

// Where a chip's samples go: entry writeIndex of a ring of mask + 1 entries,
// advancing by step (2 when two chips share the ring, one in the even and the
// other in the odd entries).
//
// With voices[0] set, the chip also writes each channel's own output sample:
// voices[c] is a ring laid out like samples, and entry i of it gets what
// channel c + 1 alone gives (through its own filter) where entry i of samples
// gets the mix.
struct SampleSink {
    int16_t* samples;
    uint32_t mask;
    uint32_t writeIndex;
    uint32_t step;
    int16_t* voices[4] = {};
};

constexpr uint32_t kAllChannelsHeard = 0xFFFFFFFFu;

// Hidden from other modules, so that position-independent code reaches the
// table directly rather than through the global offset table.
#if defined(__GNUC__) && !defined(_WIN32)
#define VELMO_INTERNAL __attribute__((visibility("hidden")))
#else
#define VELMO_INTERNAL
#endif

// The polynomial-counter tables, computed at compile time and shared read-only
// by every chip.
extern VELMO_INTERNAL const PolyTables kPolyTables;

constexpr uint8_t kPoly4Pattern[15] = {15, 15, 15, 15, 0, 0, 0, 15, 0, 0, 15, 15, 0, 15, 0};
constexpr uint8_t kPoly5Pattern[31] = {15, 15, 15, 15, 0, 15, 15, 0, 15, 0, 0, 15, 15, 0, 0, 0,
                                       0,  0,  15, 15, 15, 0, 0, 15, 0, 0, 0, 15, 0, 15, 0};
constexpr uint32_t kPolyTableSize = 36000;

// Output rule routines, [channel][rule].
extern const OutputRuleRoutine outputRuleRoutines[4][8];

// The generator behind RANDOM: the state of a C runtime rand(), which starts at
// kRandomSeed and is never reseeded by the chip. One generator serves both
// chips of a machine.
constexpr uint32_t kRandomSeed = 1;
uint32_t pokey_NextRandom(uint32_t& randomState);  // 0..32767

// The state of a chip that has never been reset, as at power-on.
PokeyChip pokey_PowerOn();
void pokey_Reset(PokeyChip& chip);
void pokey_EndFrame(PokeyChip& chip);
void pokey_Write(PokeyChip& chip, uint16_t address, uint32_t value);
// Whether pokey_Write(chip, address, v) would change anything in the chip.
// Only AUDF, AUDC, AUDCTL and IRQEN hold state; everything a write sets
// follows from the value written (and IRQEN's from IRQST), so writing a
// register the value it holds changes nothing. Such a write can be dropped,
// and a caller that has put off running the chip need not run it first: the
// chip gives the same samples whether the write came before or after.
inline bool pokey_WriteChangesState(const PokeyChip& chip, uint16_t address, uint8_t v) {
    const unsigned r = address & 15;
    if (r < 8) return (r & 1) ? chip.audc[r >> 1] != v : chip.audf[r >> 1] != v;
    if (r == 8) return chip.audctl != v;
    if (r == 14) return chip.irqen != v || (chip.irqst & v) != chip.irqst;
    return false;
}
// Sets both pairs' periods and audibility from AUDF, AUDC and AUDCTL. Writes
// keep them in step and skip the work when a write changes nothing they
// depend on; whatever sets the registers directly calls this afterwards.
void pokey_RecomputePeriods(PokeyChip& chip);
uint8_t pokey_Read(uint32_t& randomState, uint16_t address);
// Sets interrupt status bits; irqPending tells whether an enabled one is set.
void pokey_RaiseIrq(PokeyChip& chip, uint8_t bits);
// A run of fewer machine cycles than this from the chip's current cycle
// leaves the timer flag as it is: channel 1 sets it when it reloads, and its
// counter needs that many cycles at least to run out (one per tick at
// 1.79 MHz, else one tick at the next base clock edge and then one per
// divider). A counter of 0 runs 2^32 ticks.
inline uint64_t pokey_CyclesBeforeTimer(const PokeyChip& chip) {
    const uint64_t ticks = chip.counter[0] == 0 ? uint64_t{1} << 32 : chip.counter[0];
    if (chip.audctl & 0x40) return ticks;
    return 1 + (ticks - 1) * chip.baseDivider;
}
void pokey_Run(PokeyChip& chip, uint32_t cycles, SampleSink& sink);
// The plain engine that steps every machine cycle; the yardstick for pokey_Run.
void pokey_RunReference(PokeyChip& chip, uint32_t cycles, SampleSink& sink);
// The event-driven engine: the same results as pokey_RunReference, without
// visiting every machine cycle. pokey_Run forwards to it.
void pokey_RunEvents(PokeyChip& chip, uint32_t cycles, SampleSink& sink);
