/* SPDX-License-Identifier: MIT */
// Copies of a machine for the tests that run a stretch twice or undo it.
// A machine is not copyable (its ring owns its storage): its state goes
// over through a snapshot, and the listener's settings, which a restore
// leaves alone, are copied beside it.
#pragma once

#include <memory>

#include "machine/machine.h"
#include "machine/snapshot.h"

// Makes `to` what `from` is: every value of the state list, the unread ring
// entries and the listener's settings.
inline void copyMachine(Machine& to, const Machine& from) {
    MachineSnapshot s;
    machine_TakeSnapshot(from, nullptr, s);
    machine_RestoreSnapshot(to, nullptr, s);
    to.voiceRings = from.voiceRings;
    to.referenceChips = from.referenceChips;
    for (int c = 0; c < 2; ++c) to.chips[c].voiceMask = from.chips[c].voiceMask;
}

inline std::unique_ptr<Machine> copyOf(const Machine& from) {
    auto to = std::make_unique<Machine>();
    copyMachine(*to, from);
    return to;
}
