// Song start: per-type register set-up and synchronous subroutine calls.
#include "cpu/cpu.h"
#include "player/player.h"
#include "player/sample_ring.h"
#include "tune/tune.h"

namespace {

constexpr uint16_t kStopMarker = 0xFFFF;
constexpr int32_t kRoutineCycleLimit = 1000000;

// Returns false (and leaves nothing to play) when the tune's type lacks one
// of the two header values it needs.
bool requireAddresses(int32_t first, int32_t second, const char* missingFirst, const char* missingSecond,
                      const char* missingBoth) {
    if (first != -1 && second != -1) return true;
    tuneReady = false;
    tuneProblem = first == -1 ? (second == -1 ? missingBoth : missingFirst) : missingSecond;
    return false;
}

// Types D and S: INIT is not called but becomes the main program that the
// frame driver runs, with every flag clear.
void startMainProgram(int32_t init, uint8_t a, uint8_t stack) {
    cpuState.S = stack;
    cpuState.PC = uint16_t(init);
    cpuState.A = a;
    cpuState.X = 0;
    cpuState.Y = 0;
    cpu_SetStatus(0x20);
}

}  // namespace

void player_CallRoutine(uint16_t address) {
    // The return address $FFFE makes the routine's final RTS land on the stop
    // marker $FFFF.
    machineMemory[0x100 + cpuState.S] = 0xFF;
    machineMemory[0x100 + uint8_t(cpuState.S - 1)] = 0xFE;
    cpuState.S = uint8_t(cpuState.S - 2);
    cpuState.PC = address;

    int32_t total = 0;
    for (;;) {
        pendingStore.isSet = 0;
        const int cycles = cpu_Step();
        total += cycles;
        if (cycles > 10) return;
        if (pendingStore.isSet) {
            // No frame is running here, so $D40A is plain memory.
            pendingStore.isSet = 0;
            cpu_Store(pendingStore.address, pendingStore.value);
        }
        if (cpuState.PC == kStopMarker) return;
        if (total >= kRoutineCycleLimit) return;
    }
}

void player_StartSong(int32_t song) {
    if (!tuneReady) return;

    int32_t s = (song == -1 ? 0 : song) & 0xFF;
    // A count of -1 (no SONGS line) leaves only song 0; 0 never comes from the
    // loader but must not divide.
    if (tuneInfo.songCount != 0) s %= tuneInfo.songCount;
    else s = 0;

    sampleRing.readIndex = 0;
    sampleRing.writeIndex = 0;

    const int32_t init = tuneHeader.initAddress;
    const int32_t player = tuneHeader.playerAddress;
    switch (tuneHeader.playerType) {
    case kTypeB:
        if (!requireAddresses(init, player, "TYPE B needs INIT", "TYPE B needs PLAYER",
                              "TYPE B needs INIT and PLAYER"))
            return;
        cpuState.S = 0xFF;
        cpuState.A = uint8_t(s);
        player_CallRoutine(uint16_t(init));
        break;
    case kTypeC: {
        const int32_t music = tuneHeader.musicAddress;
        if (!requireAddresses(player, music, "TYPE C needs PLAYER", "TYPE C needs MUSIC",
                              "TYPE C needs PLAYER and MUSIC"))
            return;
        const uint16_t entry = uint16_t(player + 3);
        cpuState.S = 0xFF;
        cpuState.A = 0x70;
        cpuState.X = uint8_t(music);
        cpuState.Y = uint8_t(music >> 8);
        player_CallRoutine(entry);
        cpuState.S = 0xFF;
        cpuState.A = 0x00;
        cpuState.X = uint8_t(s);
        player_CallRoutine(entry);
        break;
    }
    case kTypeD:
        if (!requireAddresses(init, player, "TYPE D needs INIT", "TYPE D needs PLAYER",
                              "TYPE D needs INIT and PLAYER"))
            return;
        // A return from this main program lands on the stop marker.
        machineMemory[0x01FF] = 0xFF;
        machineMemory[0x01FE] = 0xFE;
        startMainProgram(init, uint8_t(s), 0xFD);
        break;
    case kTypeS:
        if (!requireAddresses(init, player, "TYPE S needs INIT", "TYPE S needs PLAYER",
                              "TYPE S needs INIT and PLAYER"))
            return;
        // The song number is not passed, and nothing is pushed: a return from
        // this main program pulls whatever page 1 holds.
        startMainProgram(init, 0, 0xFF);
        break;
    default:
        tuneReady = false;
        tuneProblem = "no usable TYPE";
        return;
    }
    tuneProblem = nullptr;
}
