// SPDX-License-Identifier: MIT
// Song start: per-type register set-up and synchronous subroutine calls.
#include "cpu/opcode_table.h"
#include "machine/memory_map.h"
#include "player/player.h"

namespace {

constexpr uint16_t kStopMarker = 0xFFFF;

// Types D and S: INIT is not called but becomes the main program that the
// frame driver runs, with every flag clear.
void startMainProgram(Machine& m, int32_t init, uint8_t a, uint8_t stack) {
    m.cpu.S = stack;
    m.cpu.PC = uint16_t(init);
    m.cpu.A = a;
    m.cpu.X = 0;
    m.cpu.Y = 0;
    cpu_SetStatus(m.cpu, 0x20);
}

}  // namespace

void player_CallRoutine(Machine& m, uint16_t address) {
    // The return address $FFFE makes the routine's final RTS land on the stop
    // marker $FFFF.
    m.memory[0x100 + m.cpu.S] = 0xFF;
    m.memory[0x100 + uint8_t(m.cpu.S - 1)] = 0xFE;
    m.cpu.S = uint8_t(m.cpu.S - 2);
    m.cpu.PC = address;

    int32_t total = 0;
    for (;;) {
        m.pendingStore.isSet = 0;
        const int cycles = cpu_Step(m);
        if (cpu_Halted(cycles)) return;
        total += cycles;
        if (m.pendingStore.isSet) {
            // No frame is running here, so $D40A is plain memory.
            m.pendingStore.isSet = 0;
            Machine::store(m, m.pendingStore.address, m.pendingStore.value);
        }
        if (m.cpu.PC == kStopMarker) return;
        if (total >= kRoutineCycleLimit) return;
    }
}

void player_StartSong(Machine& m, int32_t song) {
    if (!m.tune.ready) return;

    int32_t s = (song == -1 ? 0 : song) & 0xFF;
    // A count of -1 (no SONGS line) leaves only song 0; 0 never comes from the
    // parser but must not divide.
    if (m.tune.info.songCount != 0) s %= m.tune.info.songCount;
    else s = 0;

    m.ring.readIndex = 0;
    m.ring.writeIndex = 0;

    const TuneStatus problem = tune_StartProblem(m.tune.header);
    if (problem != kTuneOk) {
        m.tune.ready = false;
        m.tune.problem = problem;
        return;
    }

    const TuneHeader& h = m.tune.header;
    switch (h.playerType) {
    case kTypeB:
        m.cpu.S = 0xFF;
        m.cpu.A = uint8_t(s);
        player_CallRoutine(m, uint16_t(h.initAddress));
        break;
    case kTypeC: {
        const uint16_t entry = uint16_t(h.playerAddress + 3);
        m.cpu.S = 0xFF;
        m.cpu.A = 0x70;
        m.cpu.X = uint8_t(h.musicAddress);
        m.cpu.Y = uint8_t(h.musicAddress >> 8);
        player_CallRoutine(m, entry);
        m.cpu.S = 0xFF;
        m.cpu.A = 0x00;
        m.cpu.X = uint8_t(s);
        player_CallRoutine(m, entry);
        break;
    }
    case kTypeD:
        // A return from this main program lands on the stop marker.
        m.memory[0x01FF] = 0xFF;
        m.memory[0x01FE] = 0xFE;
        startMainProgram(m, h.initAddress, uint8_t(s), 0xFD);
        break;
    default:  // kTypeS
        // The song number is not passed, and nothing is pushed: a return from
        // this main program pulls whatever page 1 holds.
        startMainProgram(m, h.initAddress, 0, 0xFF);
        break;
    }
    m.tune.problem = kTuneOk;
}
