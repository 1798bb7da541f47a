// Loading the driver's test tunes, and the machine state tests compare.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "player/sample_ring.h"
#include "pokey/pokey.h"
#include "tune/tune.h"

// Full path of an assembled test tune ("probe" -> .../fixtures/probe.qem).
std::string fixturePath(const char* name);

// The tune's file with its header lines (everything between the "QEM" line
// and the binary part) replaced by the given lines.
std::vector<uint8_t> withHeader(const char* name, std::initializer_list<const char*> lines);

// Brings the state that survives a load (filter levels, the timer flag,
// VCOUNT) back to its power-on values, so that runs of a test compare.
void resetCarriedState();

// resetCarriedState, then loads the tune (with its own header when no lines
// are given). Returns the loader's result.
TuneInfo* loadFixture(const char* name, std::initializer_list<const char*> header = {});

// Unread ring entries.
inline uint32_t ringFill() { return (sampleRing.writeIndex - sampleRing.readIndex) & kSampleRingMask; }

// Renders frames stereo frames through player_Render.
std::vector<int16_t> render(int32_t frames);

// Everything one player period reads or writes, for running a period twice.
struct MachineSnapshot {
    CpuState cpu;
    std::vector<uint8_t> memory;
    PokeyChip chips[2];
    uint8_t vcount;
    int32_t scanlines;
    uint32_t writeIndex, readIndex;
};
MachineSnapshot takeSnapshot();
void restoreSnapshot(const MachineSnapshot& snapshot);
