// The 6502 processor: registers, address space, deferred store and dispatch.
#pragma once

#include <cstdint>
#include <cstring>

struct CpuState {
    uint8_t A, X, Y, S;
    uint16_t PC;
    uint8_t nSource;  // N is bit 7
    uint8_t zSource;  // Z is set exactly when this is 0
    uint8_t flagV, flagB, flagD, flagI, flagC;
};

struct PendingStore {
    uint16_t address;
    uint8_t value;
    uint8_t isSet;
};

// Every handler takes its operands from fetchWord, advances PC and returns the
// instruction's cycle count; above 10 means "stop the current routine".
using OpcodeHandler = int (*)();

constexpr int kStopCycles = 20;

// The processor's state never leaves the library; saying so where it is
// declared lets position-independent code reach it directly, not through the
// global offset table, in every handler.
#if defined(__GNUC__) && !defined(_WIN32)
#define VELMO_INTERNAL __attribute__((visibility("hidden")))
#else
#define VELMO_INTERNAL
#endif

extern VELMO_INTERNAL CpuState cpuState;
extern VELMO_INTERNAL uint8_t machineMemory[65536];
extern VELMO_INTERNAL uint8_t fetchWord[4];
extern VELMO_INTERNAL PendingStore pendingStore;
extern VELMO_INTERNAL uint8_t vcountValue;
extern VELMO_INTERNAL const OpcodeHandler opcodeTable[256];

void cpu_Reset();
void cpu_SetStatus(uint8_t status);
uint8_t cpu_GetStatus();
int cpu_Step();
void cpu_EnterIrq();
uint8_t cpu_Read(uint16_t address);
void cpu_Store(uint16_t address, uint8_t value);

// The first half of cpu_Step, for drivers that dispatch themselves:
//   cpu_Fetch(); int cycles = opcodeTable[fetchWord[0]]();
// Reads the four bytes at PC into fetchWord; past $FFFF they come from $0000 on.
inline void cpu_Fetch() {
    const uint16_t pc = cpuState.PC;
    if (pc <= 0xFFFC) [[likely]] {
        std::memcpy(fetchWord, machineMemory + pc, 4);
    } else {
        for (unsigned i = 0; i < 4; ++i) fetchWord[i] = machineMemory[uint16_t(pc + i)];
    }
}
