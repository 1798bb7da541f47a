// The frame driver: one player period of processor and sound chips, paced
// scanline by scanline on a PAL timing model.
//
// A scanline is 114 machine cycles for the chips; the processor gets positions
// 0..104 of it. Instructions run whole, then their cycles are charged to the
// current line; the chips catch up by a whole line whenever the count passes
// position 104, so a register write acts on the whole line it was made in.
#include "cpu/cpu.h"
#include "cpu/ops_move.h"
#include "player/player.h"
#include "pokey/pokey.h"
#include "tune/tune.h"

#include <cstring>

namespace {

constexpr uint16_t kStopMarker = 0xFFFF;
constexpr uint16_t kWsync = 0xD40A;
constexpr int kPositionsPerLine = 105;
constexpr int kWsyncEnd = 94;  // the last position a WSYNC wait covers
constexpr uint32_t kChipCyclesPerLine = 114;
constexpr int32_t kLinesPerFrame = 312;
constexpr int32_t kPlayerLine = 248;
constexpr int32_t kTypeSLines = 78;
constexpr uint8_t kPlayerStack = 0x8D;

// How the current period ends; fixed for the whole call.
struct PeriodRule {
    int32_t endLine;    // the scanline number at which the period is over
    bool wrapAt312;     // without FASTPLAY the line count wraps to 0 at 312
    bool typeSCounters; // the 78-line type S period counts $0045/$B07B down/up
};

struct MainProgram {
    uint8_t A, X, Y, S, status;
    uint16_t PC;
    bool toResume;
};

int32_t scanline;
PeriodRule rule;
MainProgram mainProgram;

void endFrame() {
    pokey_EndFrame(pokeyChips[0]);
    pokey_EndFrame(pokeyChips[1]);
}

// Runs the chips through the end of the current line. Returns true when that
// line ended the period.
bool endScanline() {
    player_RunChips(kChipCyclesPerLine);
    ++scanline;
    ++tuneInfo.scanlineCount;
    if (scanline == rule.endLine) {
        endFrame();
        if (rule.typeSCounters) {
            const uint8_t left = uint8_t(machineMemory[0x0045] - 1);
            machineMemory[0x0045] = left;
            if (left == 0) ++machineMemory[0xB07B];
        }
        return true;
    }
    if (rule.wrapAt312 && scanline == kLinesPerFrame) {
        scanline = 0;
        endFrame();
    }
    vcountValue = uint8_t(scanline / 2);
    return false;
}

// The processor has finished for this period: the chips run alone to its end.
// Type S follows the 248/312 rule here too, not the 78-line one. No register
// can change in the tail, so each stretch up to the next end of frame runs in
// one call per chip: the chips give exactly the samples of as many calls of
// one line each, and in a stereo tune each chip's samples still alternate
// with the other's, since both emit the same number for the same cycles.
void runChipTail() {
    const int32_t fastplay = tuneHeader.fastplayLines;
    for (;;) {
        const int32_t stop = fastplay > 0 ? fastplay : (scanline >= kPlayerLine ? kLinesPerFrame : kPlayerLine);
        // A period that ran past its FASTPLAY end still runs one more line.
        const int32_t lines = stop > scanline ? stop - scanline : 1;
        player_RunChips(kChipCyclesPerLine * uint32_t(lines));
        scanline += lines;
        tuneInfo.scanlineCount += lines;
        if (fastplay > 0 || scanline == kPlayerLine) break;
        scanline = 0;  // reached 312
        endFrame();
    }
    endFrame();
}

void resumeMainProgram() {
    cpuState.A = mainProgram.A;
    cpuState.PC = mainProgram.PC;
    cpuState.X = mainProgram.X;
    cpuState.Y = mainProgram.Y;
    cpu_SetStatus(mainProgram.status);
    cpuState.S = mainProgram.S;
    mainProgram.toResume = false;
}

inline void checkTimer() {
    if (pokeyChips[0].timerFlag != 0) {
        pokeyChips[0].timerFlag = 0;
        pokey_RaiseIrq(0x01);
    }
}

// After an instruction's cycles were added to the position (at most 10, so at
// most one line end): ends the line if the position passed it, then delivers
// the timer. Returns true when the line ended the period.
inline bool passLineEnd(int& position) {
    if (position >= kPositionsPerLine) {
        position -= kPositionsPerLine;
        if (endScanline()) return true;
    }
    checkTimer();
    return false;
}

// The driver's dispatch table: the processor's own, except that a JMP to
// itself reports itself with a count no handler returns, so that the driver
// can pass the rest of the line in one step. It still performs the jump.
constexpr int kIdleJump = 16;

// The handler is called directly, so that the wrapper costs one compare.
template <OpcodeHandler kJump>
int idleAwareJump() {
    const uint16_t self = cpuState.PC;
    const int cycles = kJump();
    return cpuState.PC == self ? kIdleJump : cycles;
}

struct DriverTable {
    OpcodeHandler handler[256];
    DriverTable() {
        for (int i = 0; i < 256; ++i) handler[i] = opcodeTable[i];
        // Only where the processor's entry is the handler the wrapper names.
        if (opcodeTable[0x4C] == op_JmpAbs) handler[0x4C] = idleAwareJump<op_JmpAbs>;
    }
};
const DriverTable driverTable;

// The common case: instructions that leave no store and keep the position
// short of `lineEnd`. Returns when one does not: kNoFetch when PC is past
// $FFFC (nothing ran), kCharged when the last instruction's cycles were added
// and reached `lineEnd`, otherwise the count of an instruction that ran but
// was not charged (it left a store, halted, or reported itself).
constexpr int kNoFetch = -1;
constexpr int kCharged = 0;
template <bool kOneCyclePerInstruction>
[[gnu::noinline]] int runInstructions(int& position, int lineEnd) {
    const OpcodeHandler* const handler = driverTable.handler;
    int p = position;
    for (;;) {
        const uint16_t pc = cpuState.PC;
        if (pc > 0xFFFC) [[unlikely]] {
            position = p;
            return kNoFetch;
        }
        std::memcpy(fetchWord, machineMemory + pc, 4);
        const int cycles = handler[fetchWord[0]]();
        if (cycles > 10 || pendingStore.isSet) [[unlikely]] {
            position = p;
            return cycles;
        }
        p += kOneCyclePerInstruction ? 1 : cycles;
        if (p >= lineEnd) [[unlikely]] {
            position = p;
            return kCharged;
        }
    }
}

// Types B and C charge every instruction one cycle; D and S their real count.
//
// The timer flag is only ever set by the chips, that is at a line end, and a
// check clears it; so it is looked at after the instructions whose charging
// ended a line, after a WSYNC wait or a resumption of the main program, and
// after the first instruction of the period (for a flag left by the period
// before). Every other check would find it clear. `lineEnd` is the position
// that sends an instruction down the slow path: 0 for the first one.
template <bool kOneCyclePerInstruction>
void runPeriod() {
    int position = 0;  // of the next instruction within the current scanline
    int lineEnd = 0;
    for (;;) {
        int cycles = runInstructions<kOneCyclePerInstruction>(position, lineEnd);
        if (cycles == kCharged) {
            lineEnd = kPositionsPerLine;
            if (passLineEnd(position)) return;
            continue;
        }
        if (cycles == kNoFetch) {
            if (cpuState.PC == kStopMarker) {
                if (!mainProgram.toResume) {
                    runChipTail();
                    return;
                }
                resumeMainProgram();
                checkTimer();
                continue;
            }
            cpu_Fetch();  // the operand bytes wrap to $0000
            cycles = driverTable.handler[fetchWord[0]]();
            if (cycles <= 10 && !pendingStore.isSet) {
                position += kOneCyclePerInstruction ? 1 : cycles;
                lineEnd = kPositionsPerLine;
                if (passLineEnd(position)) return;
                continue;
            }
        }

        if (cycles == kIdleJump) {
            // Nothing changes until the line ends but the position, so the
            // jump's rounds up to it are charged at once.
            const int each = kOneCyclePerInstruction ? 1 : 3;
            if (lineEnd != 0) position += (kPositionsPerLine - 1 - position) / each * each;
            position += each;
            lineEnd = kPositionsPerLine;
            if (passLineEnd(position)) return;
            continue;
        }
        if (cycles > 10) return;
        bool wsync = false;
        if (pendingStore.isSet) {
            pendingStore.isSet = 0;
            if (pendingStore.address == kWsync) wsync = true;
            else cpu_Store(pendingStore.address, pendingStore.value);
        }
        if (kOneCyclePerInstruction) cycles = 1;
        lineEnd = kPositionsPerLine;

        if (wsync) {
            // The wait covers every position up to and including 94 and
            // swallows the instruction's own cycles, whatever their count:
            // the next instruction starts at 95, one line later when the
            // store came after position 94.
            if (position > kWsyncEnd && endScanline()) return;
            position = kWsyncEnd + 1;
            checkTimer();
        } else {
            position += cycles;
            if (passLineEnd(position)) return;
        }
    }
}

}  // namespace

void player_RunFrame() {
    const PlayerType type = tuneHeader.playerType;
    const int32_t fastplay = tuneHeader.fastplayLines;

    mainProgram.toResume = false;
    if (type == kTypeD) {
        mainProgram = {cpuState.A, cpuState.X, cpuState.Y, cpuState.S, cpu_GetStatus(), cpuState.PC, true};
    }
    if (type != kTypeS) {
        // The player returns through $FFFE at $018E/$018F to the stop marker.
        machineMemory[0x018F] = 0xFF;
        machineMemory[0x018E] = 0xFE;
        cpuState.S = kPlayerStack;
        cpuState.PC = uint16_t(tuneHeader.playerAddress + (type == kTypeC ? 6 : 0));
    }

    // The loader only accepts FASTPLAY values of 1 and above.
    if (fastplay > 0) rule = {fastplay, false, false};
    else if (type == kTypeS) rule = {kTypeSLines, false, true};
    else rule = {kPlayerLine, true, false};
    scanline = (fastplay > 0 || type == kTypeS) ? 0 : kPlayerLine;
    pendingStore.isSet = 0;
    endFrame();

    if (type == kTypeB || type == kTypeC) runPeriod<true>();
    else runPeriod<false>();
}
