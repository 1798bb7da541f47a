// The POKEY sound chip: state, tables, registers and the cycle engine.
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
    PolyTables* tables;
};

extern PokeyChip pokeyChips[2];
extern PolyTables polyTables[2];

constexpr uint8_t kPoly4Pattern[15] = {15, 15, 15, 15, 0, 0, 0, 15, 0, 0, 15, 15, 0, 15, 0};
constexpr uint8_t kPoly5Pattern[31] = {15, 15, 15, 15, 0, 15, 15, 0, 15, 0, 0, 15, 15, 0, 0, 0,
                                       0,  0,  15, 15, 15, 0, 0, 15, 0, 0, 0, 15, 0, 15, 0};
constexpr uint32_t kPolyTableSize = 36000;

// Output rule routines, [channel][rule].
extern const OutputRuleRoutine outputRuleRoutines[4][8];

// The C runtime generator behind RANDOM: starts at 1 when the library loads and
// is never reseeded by the chip.
extern uint32_t pokeyRandomState;
uint32_t pokey_NextRandom();  // 0..32767

void pokey_BuildTables(PokeyChip& chip);
void pokey_Reset(PokeyChip& chip);
void pokey_EndFrame(PokeyChip& chip);
void pokey_Write(PokeyChip& chip, uint16_t address, uint32_t value);
uint8_t pokey_Read(uint16_t address);
void pokey_RaiseIrq(uint8_t bits);
void pokey_Run(PokeyChip& chip, uint32_t cycles);
// The plain engine that steps every machine cycle; the yardstick for pokey_Run.
void pokey_RunReference(PokeyChip& chip, uint32_t cycles);
// The event-driven engine: the same results as pokey_RunReference, without
// visiting every machine cycle. pokey_Run forwards to it.
void pokey_RunEvents(PokeyChip& chip, uint32_t cycles);
