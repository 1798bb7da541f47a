// SPDX-License-Identifier: MIT
// The frame driver: one player period of processor and sound chips, paced
// scanline by scanline on a PAL timing model.
//
// A scanline is 114 machine cycles for the chips; the processor gets positions
// 0..104 of it. Instructions run whole, then their cycles are charged to the
// current line; the chips catch up by a whole line whenever the count passes
// position 104, so a register write acts on the whole line it was made in.
#include "cpu/opcode_table.h"
#include "machine/memory_map.h"
#include "machine/observer.h"
#include "player/player.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint16_t kStopMarker = 0xFFFF;
constexpr int kPositionsPerLine = 105;
constexpr int kWsyncEnd = 94;  // the last position a WSYNC wait covers
constexpr uint32_t kChipCyclesPerLine = 114;
constexpr int32_t kLinesPerFrame = 312;
constexpr int32_t kPlayerLine = 248;
constexpr int32_t kTypeSLines = 78;
constexpr uint8_t kPlayerStack = 0x8D;

void endFrame(Machine& m) {
    pokey_EndFrame(m.chips[0]);
    pokey_EndFrame(m.chips[1]);
}

// Scanlines whose chip run is put off. While the first chip's timer cannot
// interrupt the processor (its IRQEN bit 0 clear, so no interrupt can be
// pending), nothing the processor sees depends on the chips: it reads no chip
// state but RANDOM, which is kept apart from them. So the chips need not run
// line by line; the lines are counted and run in one call when something
// needs them: a store to a chip, the end of a frame or of the period, a halt.
// The chips give the same samples for one call as for one call per line. The
// timer flags of those lines are then taken as their line ends would have
// taken them: into IRQST, from where they cannot reach the processor.
struct PutOffLines {
    uint32_t count;
    bool allowed;  // not for the yardstick, which runs every line
};

inline bool timerCannotInterrupt(const Machine& m) {
    return (m.chips[0].irqen & 1) == 0 && m.chips[0].irqPending == 0;
}

// While the timer can interrupt, a line can still be put off when the chips
// cannot raise the timer flag before the lines put off so far and this one
// are run: then every line end would have found the flag clear, and the
// processor sees nothing of the chips until they run.
inline bool timerStaysQuiet(const Machine& m, uint32_t lines) {
    const PokeyChip& chip = m.chips[0];
    return chip.timerFlag == 0 && pokey_CyclesBeforeTimer(chip) > uint64_t{kChipCyclesPerLine} * lines;
}

void runPutOffLines(Machine& m, PutOffLines& lines) {
    if (lines.count == 0) return;
    player_RunChips(m, kChipCyclesPerLine * lines.count);
    lines.count = 0;
    if (m.chips[0].timerFlag != 0) {
        m.chips[0].timerFlag = 0;
        pokey_RaiseIrq(m.chips[0], 0x01);
    }
}

// A store to a chip while lines are put off. A store that changes nothing is
// dropped: the chips give the same samples either way. Any other store runs
// the lines first, as they came before it, except one to the first chip's
// IRQEN while the timer cannot raise its flag within them: IRQEN touches
// only the interrupt bits, which nothing else in those lines changes, so the
// lines can stay put off (a main program that turns the timer interrupt off
// and on between line ends would otherwise run the chips line by line).
// When the timer can raise the flag, the lines run before IRQEN is even
// judged: storing IRQEN's own value clears that flag. kObserved: the store
// may have an observer to tell; the instruction loop runs only unobserved.
template <bool kObserved>
inline void storeToChip(Machine& m, PutOffLines& lines, uint16_t address, uint8_t value) {
    const bool interruptBits = (address & 15) == 14 && machine_ChipOf(m, address) == 0;
    if (interruptBits && lines.count != 0 && !timerStaysQuiet(m, lines.count)) runPutOffLines(m, lines);
    if (!machine_ChipStoreChanges(m, address, value)) return;
    if (!interruptBits && lines.count != 0) runPutOffLines(m, lines);
    if constexpr (kObserved) machine_StoreChip(m, address, value);
    else machine_StoreChipUnobserved(m, address, value);
}

// A store by the frame driver itself.
void storeAfterPutOffLines(Machine& m, PutOffLines& lines, uint16_t address, uint8_t value) {
    if ((address & 0xFF00) == 0xD200) return storeToChip<true>(m, lines, address, value);
    Machine::store(m, address, value);
}

// Runs the chips through the end of the current line, or puts the line off.
// Returns true when that line ended the period. The last line of a period
// runs on its own, so that the timer flag it leaves for the next period is
// its own; the line before a wrap at 312 runs with the lines put off before.
bool endScanline(Machine& m, PutOffLines& lines) {
    FrameState& f = m.frame;
    const int32_t next = f.scanline + 1;
    if (next == f.rule.endLine) {
        runPutOffLines(m, lines);
        player_RunChips(m, kChipCyclesPerLine);
    } else if (f.rule.wrapAt312 && next == kLinesPerFrame) {
        player_RunChips(m, kChipCyclesPerLine * (lines.count + 1));
        lines.count = 0;
    } else if (lines.allowed && (timerCannotInterrupt(m) || timerStaysQuiet(m, lines.count + 1))) {
        ++lines.count;
    } else {
        // Lines put off while the timer stayed quiet come first: they raise
        // no flag, and this line's flag is then its own.
        runPutOffLines(m, lines);
        player_RunChips(m, kChipCyclesPerLine);
    }
    ++f.scanline;
    ++m.tune.scanlineCount;
    if (f.scanline == f.rule.endLine) {
        endFrame(m);
        if (f.rule.typeSCounters) {
            const uint8_t left = uint8_t(m.memory[0x0045] - 1);
            m.memory[0x0045] = left;
            if (left == 0) ++m.memory[0xB07B];
        }
        return true;
    }
    if (f.rule.wrapAt312 && f.scanline == kLinesPerFrame) {
        f.scanline = 0;
        endFrame(m);
    }
    m.vcount = uint8_t(f.scanline / 2);
    return false;
}

// The processor has finished for this period: the chips run alone to its end.
// Type S follows the 248/312 rule here too, not the 78-line one. No register
// can change in the tail, so each stretch up to the next end of frame runs in
// one call per chip: the chips give exactly the samples of as many calls of
// one line each, and in a stereo tune each chip's samples still alternate
// with the other's, since both emit the same number for the same cycles.
void runChipTail(Machine& m, PutOffLines& putOff) {
    runPutOffLines(m, putOff);
    const int32_t fastplay = m.tune.header.fastplayLines;
    int32_t& scanline = m.frame.scanline;
    for (;;) {
        const int32_t stop = fastplay > 0 ? fastplay : (scanline >= kPlayerLine ? kLinesPerFrame : kPlayerLine);
        const int32_t lines = stop - scanline;
        player_RunChips(m, kChipCyclesPerLine * uint32_t(lines));
        scanline += lines;
        m.tune.scanlineCount += lines;
        if (fastplay > 0 || scanline == kPlayerLine) break;
        scanline = 0;  // reached 312
        endFrame(m);
    }
    endFrame(m);
}

void resumeMainProgram(Machine& m) {
    const MainProgram& p = m.frame.mainProgram;
    m.cpu.A = p.A;
    m.cpu.PC = p.PC;
    m.cpu.X = p.X;
    m.cpu.Y = p.Y;
    cpu_SetStatus(m.cpu, p.status);
    m.cpu.S = p.S;
    m.frame.mainProgram.toResume = false;
}

// The first chip's timer reaches the processor as an interrupt request.
// `cpu` is the processor the interrupt enters: the machine's own, or the
// instruction loop's copy of it.
template <class Cpu>
inline void checkTimer(Machine& m, Cpu& cpu) {
    if (m.chips[0].timerFlag != 0) {
        m.chips[0].timerFlag = 0;
        pokey_RaiseIrq(m.chips[0], 0x01);
        cpu_EnterIrq(cpu);
    }
}
inline void checkTimer(Machine& m) { checkTimer(m, m); }

// After an instruction's cycles were added to the position (at most 10, so at
// most one line end): ends the line if the position passed it, then delivers
// the timer. Returns true when the line ended the period.
inline bool passLineEnd(Machine& m, int& position, PutOffLines& lines) {
    if (position >= kPositionsPerLine) {
        position -= kPositionsPerLine;
        if (endScanline(m, lines)) return true;
    }
    checkTimer(m);
    return false;
}

// The driver's dispatch table: the processor's own, with a JMP to itself
// reported as kIdleJump, so that the driver can pass the rest of the line in
// one step.
using DriverTable = OpcodeTable<Machine, true>;

// The common case: instructions with the stores they leave completed on the
// way, and the line ends and timer they pass. Returns when an instruction
// needs more: kNoFetch when PC is past $FFFC (nothing ran), kPeriodOver when
// a line end ended the period, otherwise the result of an instruction that
// ran but was not charged (it left a WSYNC store, halted, or reported
// itself). kCharged is what an instruction whose charge reached `lineEnd`
// leaves, for the line end to be passed.
constexpr int kNoFetch = -1;
constexpr int kCharged = 0;
constexpr int kGoOn = -2;
constexpr int kPeriodOver = -3;

// The processor as the instruction loop runs it: a copy of the machine's
// registers, fetched bytes and deferred store in a local value, with memory
// and the I/O routing still the machine's. Every handler is compiled into the
// loop and none takes the copy's address, so the compiler keeps the registers
// in host registers instead of storing and reloading them for every
// instruction; the loop puts them back whenever it returns.
struct LoopCpu {
    // The four bytes at PC as one word, opcode in the low byte, so that the
    // handlers take their operands from a host register rather than from
    // bytes stored to memory and read back.
    struct FetchWord {
        uint32_t word;
        uint8_t operator[](unsigned i) const { return uint8_t(word >> (8 * i)); }
    };
    CpuState cpu;
    FetchWord fetchWord;
    PendingStore pendingStore;
    uint8_t* memory;
    Machine& machine;
    PutOffLines& putOff;

    static uint8_t read(LoopCpu& c, uint16_t address) { return Machine::read(c.machine, address); }
    static void store(LoopCpu& c, uint16_t address, uint8_t value) {
        if ((address & 0xFF00) == 0xD200) [[unlikely]] return storeToChip<false>(c.machine, c.putOff, address, value);
        c.memory[address] = value;
    }
    static bool irqAsserted(const LoopCpu& c) { return Machine::irqAsserted(c.machine); }
};
using LoopTable = OpcodeTable<LoopCpu, true>;

// The fetched bytes in memory order whatever the host's byte order.
inline uint32_t velmo_LittleEndian(uint32_t bytes) {
    if constexpr (std::endian::native == std::endian::little) return bytes;
    else return __builtin_bswap32(bytes);
}

// What the loop does after each instruction; kGoOn when the next one runs.
template <bool kOneCyclePerInstruction>
[[gnu::always_inline]] inline int afterInstruction(LoopCpu& c, int cycles, int& p, int lineEnd) {
    if (!cpu_IsCycleCount(cycles)) [[unlikely]] return cycles;
    if (c.pendingStore.isSet) {
        // A store is completed here, before its cycles are charged, as the
        // slow path would; only a WSYNC wait goes there.
        if (c.pendingStore.address == kWsyncAddress) [[unlikely]] return cycles;
        c.pendingStore.isSet = 0;
        LoopCpu::store(c, c.pendingStore.address, c.pendingStore.value);
    }
    p += kOneCyclePerInstruction ? 1 : cycles;
    if (p >= lineEnd) [[unlikely]] return kCharged;
    return kGoOn;
}

// Each opcode has a label of its own with its handler's body compiled in, and
// each ends by fetching and jumping to the next instruction's label: one
// indirect jump per opcode rather than one for all, which the host's branch
// predictor learns far better (the opcode that follows an opcode is mostly
// the same in a tune's loops).
#define VELMO_LEAVE(result)                       \
    do {                                          \
        m.cpu = c.cpu;                            \
        for (unsigned i = 0; i < 4; ++i) m.fetchWord[i] = c.fetchWord[i]; \
        m.pendingStore = c.pendingStore;          \
        position = p;                             \
        return result;                            \
    } while (0)
#define VELMO_NEXT()                                         \
    do {                                                     \
        const uint16_t pc = c.cpu.PC;                        \
        if (pc > 0xFFFC) [[unlikely]] VELMO_LEAVE(kNoFetch); \
        uint32_t word;                                       \
        std::memcpy(&word, c.memory + pc, 4);                \
        c.fetchWord.word = velmo_LittleEndian(word);         \
        VELMO_DISPATCH();                                    \
    } while (0)
// WebAssembly has no indirect jump: the compiler makes every `goto *` a
// jump through one shared switch anyway, so there the loop says so itself.
#if defined(__wasm__)
#define VELMO_DISPATCH() goto dispatch
#else
#define VELMO_DISPATCH() goto* label[c.fetchWord[0]]
#endif
#define VELMO_OPCODE(n)                                                                              \
    op##n : result = afterInstruction<kOneCyclePerInstruction>(c, LoopTable::handler[n](c), p, lineEnd); \
    if (result != kGoOn) [[unlikely]] goto stop;                                                     \
    VELMO_NEXT();
#define VELMO_ROW(h)                                                                                          \
    VELMO_OPCODE(h##0) VELMO_OPCODE(h##1) VELMO_OPCODE(h##2) VELMO_OPCODE(h##3) VELMO_OPCODE(h##4)            \
    VELMO_OPCODE(h##5) VELMO_OPCODE(h##6) VELMO_OPCODE(h##7) VELMO_OPCODE(h##8) VELMO_OPCODE(h##9)            \
    VELMO_OPCODE(h##A) VELMO_OPCODE(h##B) VELMO_OPCODE(h##C) VELMO_OPCODE(h##D) VELMO_OPCODE(h##E)            \
    VELMO_OPCODE(h##F)
#define VELMO_CASE(n) \
    case n: goto op##n;
#define VELMO_CASES(h)                                                                                        \
    VELMO_CASE(h##0) VELMO_CASE(h##1) VELMO_CASE(h##2) VELMO_CASE(h##3) VELMO_CASE(h##4) VELMO_CASE(h##5)      \
    VELMO_CASE(h##6) VELMO_CASE(h##7) VELMO_CASE(h##8) VELMO_CASE(h##9) VELMO_CASE(h##A) VELMO_CASE(h##B)      \
    VELMO_CASE(h##C) VELMO_CASE(h##D) VELMO_CASE(h##E) VELMO_CASE(h##F)
#define VELMO_LABELS(h)                                                                                       \
    &&op##h##0, &&op##h##1, &&op##h##2, &&op##h##3, &&op##h##4, &&op##h##5, &&op##h##6, &&op##h##7,           \
    &&op##h##8, &&op##h##9, &&op##h##A, &&op##h##B, &&op##h##C, &&op##h##D, &&op##h##E, &&op##h##F

// No store is pending when the loop is entered: the slow path completes or
// drops every one before it comes back here.
template <bool kOneCyclePerInstruction>
[[gnu::noinline, gnu::flatten]] int runInstructions(Machine& m, int& position, int& lineEnd, PutOffLines& putOff) {
#if !defined(__wasm__)
    static void* const label[256] = {
        VELMO_LABELS(0x0), VELMO_LABELS(0x1), VELMO_LABELS(0x2), VELMO_LABELS(0x3),
        VELMO_LABELS(0x4), VELMO_LABELS(0x5), VELMO_LABELS(0x6), VELMO_LABELS(0x7),
        VELMO_LABELS(0x8), VELMO_LABELS(0x9), VELMO_LABELS(0xA), VELMO_LABELS(0xB),
        VELMO_LABELS(0xC), VELMO_LABELS(0xD), VELMO_LABELS(0xE), VELMO_LABELS(0xF),
    };
#endif
    LoopCpu c{m.cpu, {}, {m.pendingStore.address, m.pendingStore.value, 0}, m.memory, m, putOff};
    int p = position;
    int result;
    VELMO_NEXT();
#if defined(__wasm__)
dispatch:
    switch (c.fetchWord[0]) {
        VELMO_CASES(0x0) VELMO_CASES(0x1) VELMO_CASES(0x2) VELMO_CASES(0x3)
        VELMO_CASES(0x4) VELMO_CASES(0x5) VELMO_CASES(0x6) VELMO_CASES(0x7)
        VELMO_CASES(0x8) VELMO_CASES(0x9) VELMO_CASES(0xA) VELMO_CASES(0xB)
        VELMO_CASES(0xC) VELMO_CASES(0xD) VELMO_CASES(0xE) VELMO_CASES(0xF)
    }
#endif
    VELMO_ROW(0x0) VELMO_ROW(0x1) VELMO_ROW(0x2) VELMO_ROW(0x3)
    VELMO_ROW(0x4) VELMO_ROW(0x5) VELMO_ROW(0x6) VELMO_ROW(0x7)
    VELMO_ROW(0x8) VELMO_ROW(0x9) VELMO_ROW(0xA) VELMO_ROW(0xB)
    VELMO_ROW(0xC) VELMO_ROW(0xD) VELMO_ROW(0xE) VELMO_ROW(0xF)
stop:
    // What passLineEnd does, with the timer entering the loop's registers.
    if (result != kCharged) VELMO_LEAVE(result);
    lineEnd = kPositionsPerLine;
    if (p >= kPositionsPerLine) {
        p -= kPositionsPerLine;
        if (endScanline(m, putOff)) VELMO_LEAVE(kPeriodOver);
    }
    checkTimer(m, c);
    VELMO_NEXT();
}
#undef VELMO_LABELS
#undef VELMO_CASES
#undef VELMO_CASE
#undef VELMO_DISPATCH
#undef VELMO_ROW
#undef VELMO_OPCODE
#undef VELMO_NEXT
#undef VELMO_LEAVE

// The yardstick's processor: one instruction through the plain table (no
// idle reports), its store completed unless it is a WSYNC wait, and its
// cycles charged, so that every instruction passes the line-end and timer
// checks. Returns what runInstructions returns for a loop that stops after
// one instruction.
template <bool kOneCyclePerInstruction>
int runOneInstruction(Machine& m, int& position) {
    if (m.cpu.PC > 0xFFFC) return kNoFetch;
    Observer* const observer = m.observer.get();
    if (observer) [[unlikely]] observer->position = position;
    const int cycles = cpu_Step(m);
    if (observer) [[unlikely]] observer_Executed(m, *observer, cycles);
    if (!cpu_IsCycleCount(cycles)) return cycles;
    if (m.pendingStore.isSet) {
        if (m.pendingStore.address == kWsyncAddress) return cycles;
        m.pendingStore.isSet = 0;
        Machine::store(m, m.pendingStore.address, m.pendingStore.value);
    }
    position += kOneCyclePerInstruction ? 1 : cycles;
    return kCharged;
}

// Types B and C charge every instruction one cycle; D and S their real count.
//
// The timer flag is only ever set by the chips, that is at a line end, and a
// check clears it; so it is looked at after the instructions whose charging
// ended a line, after a WSYNC wait or a resumption of the main program, and
// after the first instruction of the period (for a flag left by the period
// before). Every other check would find it clear. `lineEnd` is the position
// that sends an instruction down the slow path: 0 for the first one.
//
// kPlainSteps is the yardstick's driver: no bulk instruction loop and no
// idle-jump skip, each instruction on its own.
template <bool kOneCyclePerInstruction, bool kPlainSteps>
void runPeriod(Machine& m) {
    int position = 0;  // of the next instruction within the current scanline
    int lineEnd = 0;
    PutOffLines putOff{0, !kPlainSteps};
    for (;;) {
        int cycles = kPlainSteps ? runOneInstruction<kOneCyclePerInstruction>(m, position)
                                 : runInstructions<kOneCyclePerInstruction>(m, position, lineEnd, putOff);
        if (cycles == kPeriodOver) return;
        if (cycles == kCharged) {
            lineEnd = kPositionsPerLine;
            if (passLineEnd(m, position, putOff)) return;
            continue;
        }
        if (cycles == kNoFetch) {
            if (m.cpu.PC == kStopMarker) {
                if (!m.frame.mainProgram.toResume) {
                    runChipTail(m, putOff);
                    return;
                }
                resumeMainProgram(m);
                checkTimer(m);
                continue;
            }
            runPutOffLines(m, putOff);  // the handler may store to a chip at once
            cpu_Fetch(m);               // the operand bytes wrap to $0000
            if (m.observer) [[unlikely]] m.observer->position = position;
            cycles = DriverTable::handler[m.fetchWord[0]](m);
            if (m.observer) [[unlikely]] observer_Executed(m, *m.observer, cycles);
            if (cpu_IsCycleCount(cycles) && !m.pendingStore.isSet) {
                position += kOneCyclePerInstruction ? 1 : cycles;
                lineEnd = kPositionsPerLine;
                if (passLineEnd(m, position, putOff)) return;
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
            if (passLineEnd(m, position, putOff)) return;
            continue;
        }
        if (cpu_Halted(cycles)) {
            runPutOffLines(m, putOff);
            return;
        }
        bool wsync = false;
        if (m.pendingStore.isSet) {
            m.pendingStore.isSet = 0;
            if (m.pendingStore.address == kWsyncAddress) wsync = true;
            else storeAfterPutOffLines(m, putOff, m.pendingStore.address, m.pendingStore.value);
        }
        if (kOneCyclePerInstruction) cycles = 1;
        lineEnd = kPositionsPerLine;

        if (wsync) {
            // The wait covers every position up to and including 94 and
            // swallows the instruction's own cycles, whatever their count:
            // the next instruction starts at 95, one line later when the
            // store came after position 94.
            if (position > kWsyncEnd && endScanline(m, putOff)) return;
            position = kWsyncEnd + 1;
            checkTimer(m);
        } else {
            position += cycles;
            if (passLineEnd(m, position, putOff)) return;
        }
    }
}

}  // namespace

void player_RunFrame(Machine& m) {
    const PlayerType type = m.tune.header.playerType;
    const int32_t fastplay = m.tune.header.fastplayLines;
    MainProgram& mainProgram = m.frame.mainProgram;

    mainProgram.toResume = false;
    if (type == kTypeD) {
        mainProgram = {m.cpu.A, m.cpu.X, m.cpu.Y, m.cpu.S, cpu_GetStatus(m.cpu), m.cpu.PC, true};
    }
    if (type != kTypeS) {
        // The player returns through $FFFE at $018E/$018F to the stop marker.
        m.memory[0x018F] = 0xFF;
        m.memory[0x018E] = 0xFE;
        m.cpu.S = kPlayerStack;
        m.cpu.PC = uint16_t(m.tune.header.playerAddress + (type == kTypeC ? 6 : 0));
    }

    // The parser only accepts FASTPLAY values of 1 and above.
    if (fastplay > 0) m.frame.rule = {fastplay, false, false};
    else if (type == kTypeS) m.frame.rule = {kTypeSLines, false, true};
    else m.frame.rule = {kPlayerLine, true, false};
    m.frame.scanline = (fastplay > 0 || type == kTypeS) ? 0 : kPlayerLine;
    m.pendingStore.isSet = 0;
    endFrame(m);

    const bool oneCycle = type == kTypeB || type == kTypeC;
    const int32_t firstLine = m.tune.scanlineCount;
    // An observer sees every instruction, so it gets the plain driver too.
    if (m.referenceChips || m.observer) {
        if (oneCycle) runPeriod<true, true>(m);
        else runPeriod<false, true>(m);
    } else {
        if (oneCycle) runPeriod<true, false>(m);
        else runPeriod<false, false>(m);
    }
    if (m.observer) [[unlikely]] observer_PeriodEnded(m, *m.observer, firstLine);
}
