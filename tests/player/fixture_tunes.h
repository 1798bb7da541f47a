/* SPDX-License-Identifier: MIT */
// Loading the driver's test tunes into a machine, and copies of a machine for
// running a period twice.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine_copy.h"
#include "tune/tune.h"

// Full path of an assembled test tune ("probe" -> .../fixtures/probe.qem).
std::string fixturePath(const char* name);

// The tune's file with its header lines (everything between the "QEM" line
// and the binary part) replaced by the given lines.
std::vector<uint8_t> withHeader(const char* name, std::initializer_list<const char*> lines);

// A machine as at power-on, on the heap (it holds 64 KiB of memory).
std::unique_ptr<Machine> newMachine();

// Brings the state that survives a load (filter levels, the timer flags,
// VCOUNT) back to its power-on values, so that runs of a test compare. RANDOM
// and the held levels run on.
void resetCarriedState(Machine& m);

// Parses the bytes, places the tune and starts its default song: what a load
// into a machine that held another tune does. Returns the parse result.
TuneStatus loadBytes(Machine& m, const std::vector<uint8_t>& bytes);

// resetCarriedState, then loads the test tune (with its own header when no
// lines are given).
TuneStatus loadFixture(Machine& m, const char* name, std::initializer_list<const char*> header = {});

// Unread ring entries.
inline uint32_t ringFill(const Machine& m) { return machine_RingUnread(m.ring); }

// Renders frames stereo frames through player_Render; frames the call leaves
// alone read 0x5555.
std::vector<int16_t> render(Machine& m, int32_t frames);

// A test with a machine of its own, at power-on.
class MachineTest : public testing::Test {
protected:
    std::unique_ptr<Machine> machine = newMachine();
    Machine& m = *machine;
};
