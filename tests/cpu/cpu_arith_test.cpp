// SPDX-License-Identifier: MIT
// Logic, add and subtract in both modes, compares, BIT, shifts, INC/DEC and the
// result paths of the read-modify-write forms.
#include <gtest/gtest.h>

#include "cpu/alu.h"
#include "cpu/cpu.h"
#include "cpu_case.h"

namespace {

// Masks for the status bits these tables use. Bits 4 and 2 have no name here because no row sets
// them or expects them set. U appears in every status written out below, since the status read
// back carries bit 5 set.
constexpr int N = 0x80, V = 0x40, U = 0x20, D = 0x08, Z = 0x02, C = 0x01;

// One row: accumulator, operand and status before the step, then accumulator and status after it.
// The fields are int so that the failure text prints them as hex numbers; a uint8_t would be
// streamed as a character.
struct AluCase {
    int a, m, pIn, aOut, pOut;
};

// Runs one ALU function directly on a bare CpuState, with no machine, opcode or memory, so a
// failure here points at the arithmetic and not at addressing or cycle counting. Taking the step
// as a function pointer lets add and subtract share the loop.
void checkAlu(const char* what, void (*step)(CpuState&, uint8_t), const std::vector<AluCase>& cases) {
    for (const AluCase& c : cases) {
        // A new processor state per row keeps flags from one row out of the next.
        CpuState cpu{};
        cpu_Reset(cpu);
        cpu.A = uint8_t(c.a);
        // The status must be in place before the step, because C is an input to the sum and D
        // picks binary or decimal.
        cpu_SetStatus(cpu, uint8_t(c.pIn));
        step(cpu, uint8_t(c.m));
        EXPECT_EQ(cpu.A, c.aOut) << what << " A=$" << std::hex << c.a << " M=$" << c.m << " P=$" << c.pIn;
        // The whole status byte is compared, so a row also fails when a flag it doesn't list comes
        // out set.
        EXPECT_EQ(cpu_GetStatus(cpu), c.pOut) << what << " A=$" << std::hex << c.a << " M=$" << c.m << " P=$" << c.pIn;
    }
}

// The decimal rows pin down which intermediate sum feeds V. For $58 + $46 + 1 the low digits give
// $F, corrected to 5 with a carry, so the sum stands at $A5 before the high digit is corrected:
// two positive operands, a negative sum, V set, although the final $05 is positive. For $79 + $00
// + 1 the same step gives $80 and sets V, which the binary $7A would not.
TEST(CpuAlu, AddWithCarryBinaryAndDecimal) {
    // Digits above 9 have fixed results too. In $0F + $0F the low digits add to $1E; the
    // correction by 6 gives $24, of which 4 stays and a single carry goes up, so A is $14. In $50
    // + $50 A ends as $00 with Z clear, because the binary sum is $A0.
    checkAlu("ADC", cpu_AddWithCarry,
             {
                 {0x7F, 0x01, U, 0x80, U | V | N},
                 {0xFF, 0x01, U, 0x00, U | Z | C},
                 {0x80, 0x80, U | C, 0x01, U | V | C},
                 {0x10, 0x20, U | C, 0x31, U},
                 {0x58, 0x46, U | D | C, 0x05, U | D | C | V | N},
                 {0x79, 0x00, U | D | C, 0x80, U | D | V},       // N from the binary $7A
                 {0x99, 0x01, U | D, 0x00, U | D | C | N},       // Z clear: the binary sum is $9A
                 {0x50, 0x50, U | D, 0x00, U | D | C | V | N},
                 {0x0F, 0x0F, U | D, 0x14, U | D},
                 {0xFF, 0xFF, U | D | C, 0x55, U | D | C | N},
                 {0x09, 0x01, U | D, 0x10, U | D},
                 {0x00, 0x00, U | D, 0x00, U | D | Z},
             });
}

// C works as an inverted borrow: $05 - $05 gives $00 with C set on entry, but $FF with C clear. On
// exit C is set when no borrow was needed, so $7F - $FF leaves it clear while V and N report that
// 127 - (-1) does not fit in a signed byte.
TEST(CpuAlu, SubtractWithBorrowBinaryAndDecimal) {
    // In decimal, $40 - $13 with a borrow pending gives $26. For $50 - $0A the low digit goes
    // below zero, is corrected by 6 to 0 and borrows one from the high digit, giving $40 rather
    // than the binary $46.
    checkAlu("SBC", cpu_SubtractWithBorrow,
             {
                 {0x80, 0x01, U | C, 0x7F, U | V | C},
                 {0x00, 0x01, U | C, 0xFF, U | N},
                 {0x05, 0x05, U | C, 0x00, U | Z | C},
                 {0x05, 0x05, U, 0xFF, U | N},
                 {0x7F, 0xFF, U | C, 0x80, U | V | N},
                 {0x00, 0x01, U | D | C, 0x99, U | D | N},
                 {0x10, 0x01, U | D | C, 0x09, U | D | C},
                 {0x40, 0x13, U | D, 0x26, U | D | C},
                 {0x00, 0x00, U | D, 0x99, U | D | N},
                 {0x50, 0x0A, U | D | C, 0x40, U | D | C},
             });
}

// A compare is a subtraction that ignores the incoming C: $00 against $00 with C clear must still
// give Z and C, where a subtract would borrow and yield $FF. V is overwritten both ways: the first
// row enters with V set and must lose it, while $80 - $01 = $7F crosses the signed range and sets
// it.
TEST(CpuAlu, CompareSetsOverflowAndLeavesRegisters) {
    // The register value is passed as an argument and kept apart from A, so one table covers the
    // rule whichever register an instruction compares.
    struct CompareCase {
        int reg, m, pIn, pOut;
    };
    for (const CompareCase& c : std::vector<CompareCase>{
             {0x50, 0x50, U | V, U | Z | C},
             {0x80, 0x01, U, U | V | C},
             {0x7F, 0xFF, U | C, U | V | N},
             {0x10, 0x20, U | C, U | N},
             {0x00, 0x00, U, U | Z | C},
         }) {
        CpuState cpu{};
        cpu_Reset(cpu);
        // None of the rows has $33 as its register value or its difference, so a compare that
        // stored either one in A would be caught below.
        cpu.A = 0x33;
        cpu_SetStatus(cpu, uint8_t(c.pIn));
        cpu_Compare(cpu, uint8_t(c.reg), uint8_t(c.m));
        EXPECT_EQ(cpu_GetStatus(cpu), c.pOut) << std::hex << c.reg << " vs " << c.m;
        EXPECT_EQ(cpu.A, 0x33);
    }
}

// Whole instructions, so operand fetch, address forming, PC and cycles are checked along with the
// arithmetic. The wrap cases plant a decoy where a wrong address would land: $F0 + $20 must wrap
// to $0010, and reading $0110 instead would leave A at $FF. Likewise the pointer at $FF must take
// its high byte from $0000, giving $4000; the byte at $0100 would make it $5000.
TEST(CpuArithmetic, ReadingInstructionsModesAndCounts) {
    // Fields left out of .out are still checked, against the value before the instruction. The CMP
    // rows give no A, so writing the difference back would fail them, and the decimal ADC row
    // gives no P, so D must survive. Indexed reads cost one cycle more when the index changes the
    // page: $12FF + 1 takes 5 cycles, $12FF + 0 takes 4.
    runCases({
        {.name = "ORA # ", .code = {0x09, 0x0F}, .in = {.A = 0xF0}, .out = {.A = 0xFF, .P = U | N, .PC = 0x2002}, .cycles = 2},
        {.name = "ORA $12FF,X with X 1 crosses",
         .code = {0x1D, 0xFF, 0x12},
         .in = {.A = 1, .X = 1},
         .memory = {{0x1300, 0x02}},
         .out = {.A = 3, .PC = 0x2003},
         .cycles = 5},
        {.name = "ORA $12FF,X with X 0",
         .code = {0x1D, 0xFF, 0x12},
         .in = {.A = 1},
         .memory = {{0x12FF, 0x02}},
         .out = {.A = 3, .PC = 0x2003},
         .cycles = 4},
        {.name = "AND $F0,X wraps to $0010",
         .code = {0x35, 0xF0},
         .in = {.A = 0xFF, .X = 0x20},
         .memory = {{0x0010, 0x3C}, {0x0110, 0xFF}},
         .out = {.A = 0x3C, .PC = 0x2002},
         .cycles = 4},
        {.name = "AND abs,Y crossing",
         .code = {0x39, 0x80, 0x12},
         .in = {.A = 0x0F, .Y = 0x80},
         .memory = {{0x1300, 0xF0}},
         .out = {.A = 0, .P = U | Z, .PC = 0x2003},
         .cycles = 5},
        {.name = "EOR zp", .code = {0x45, 0x10}, .in = {.A = 0xFF}, .memory = {{0x10, 0x0F}}, .out = {.A = 0xF0, .P = U | N, .PC = 0x2002}, .cycles = 3},
        {.name = "EOR abs", .code = {0x4D, 0x00, 0x30}, .in = {.A = 0x01}, .memory = {{0x3000, 0x01}}, .out = {.A = 0, .P = U | Z, .PC = 0x2003}, .cycles = 4},
        {.name = "ADC ($FF,X) pointer from $00FF and $0000",
         .code = {0x61, 0xFF},
         .in = {.A = 1},
         .memory = {{0x00FF, 0x00}, {0x0000, 0x40}, {0x0100, 0x50}, {0x4000, 0x02}},
         .out = {.A = 3, .PC = 0x2002},
         .cycles = 6},
        {.name = "ADC ($80),Y pointer $12FF, Y 1",
         .code = {0x71, 0x80},
         .in = {.A = 1, .Y = 1},
         .memory = {{0x0080, 0xFF}, {0x0081, 0x12}, {0x1300, 0x04}},
         .out = {.A = 5, .PC = 0x2002},
         .cycles = 6},
        {.name = "SED then ADC #$01 to $09 in 2 cycles",
         .code = {0x69, 0x01},
         .in = {.A = 0x09, .P = U | D},
         .out = {.A = 0x10, .PC = 0x2002},
         .cycles = 2},
        {.name = "SBC zp,X", .code = {0xF5, 0x01}, .in = {.A = 5, .X = 1, .P = U | C}, .memory = {{0x02, 3}}, .out = {.A = 2, .P = U | C, .PC = 0x2002}, .cycles = 4},
        {.name = "SBC abs,X crossing", .code = {0xFD, 0xF0, 0x20}, .in = {.A = 5, .X = 0x10, .P = U | C}, .memory = {{0x2100, 6}}, .out = {.A = 0xFF, .P = U | N, .PC = 0x2003}, .cycles = 5},
        {.name = "SBC (zp,X)", .code = {0xE1, 0x10}, .in = {.A = 5, .P = U | C}, .memory = {{0x10, 0x00}, {0x11, 0x30}, {0x3000, 5}}, .out = {.A = 0, .P = U | Z | C, .PC = 0x2002}, .cycles = 6},
        {.name = "CMP #$50 with V set", .code = {0xC9, 0x50}, .in = {.A = 0x50, .P = U | V}, .out = {.P = U | Z | C, .PC = 0x2002}, .cycles = 2},
        {.name = "CMP #$01 with A $80", .code = {0xC9, 0x01}, .in = {.A = 0x80}, .out = {.P = U | V | C, .PC = 0x2002}, .cycles = 2},
        {.name = "CPX #$FF with X $7F", .code = {0xE0, 0xFF}, .in = {.X = 0x7F, .P = U | C}, .out = {.P = U | V | N, .PC = 0x2002}, .cycles = 2},
        {.name = "CPY zp", .code = {0xC4, 0x20}, .in = {.Y = 5}, .memory = {{0x20, 5}}, .out = {.P = U | Z | C, .PC = 0x2002}, .cycles = 3},
        {.name = "CPX abs", .code = {0xEC, 0x00, 0x30}, .in = {.X = 4}, .memory = {{0x3000, 5}}, .out = {.P = U | N, .PC = 0x2003}, .cycles = 4},
        {.name = "CMP (zp),Y crossing", .code = {0xD1, 0x80}, .in = {.A = 7, .Y = 0x01}, .memory = {{0x80, 0xFF}, {0x81, 0x20}, {0x2100, 7}}, .out = {.P = U | Z | C, .PC = 0x2002}, .cycles = 6},
        {.name = "BIT zp: N and V from M while Z is set",
         .code = {0x24, 0x0A},
         .in = {.A = 0x3F, .P = U | C},
         .memory = {{0x000A, 0xC0}},
         .out = {.P = U | N | V | Z | C, .PC = 0x2002},
         .cycles = 3},
        {.name = "BIT abs clears N and V",
         .code = {0x2C, 0x00, 0x30},
         .in = {.A = 0x01, .P = U | N | V},
         .memory = {{0x3000, 0x01}},
         .out = {.P = U, .PC = 0x2003},
         .cycles = 4},
        {.name = "BIT $D200 reads the chip ($FF), not memory",
         .code = {0x2C, 0x00, 0xD2},
         .in = {.A = 0x00},
         .out = {.P = U | N | V | Z, .PC = 0x2003},
         .cycles = 4},
    });
}

// A result can leave the instruction in three ways. Zero-page forms and ASL on an absolute address
// change memory during the step (.written). The other absolute forms leave the store pending, and
// memory must still hold the old byte when the step returns. ASL on a chip address shows as
// neither, since the byte goes to the chip. Moving an opcode from one path to another changes when
// its store takes effect, even if the value stays right.
TEST(CpuArithmetic, ShiftsIncrementsAndResultPaths) {
    // The same value runCases uses when the argument is left out, so these cases run under the
    // same VCOUNT as the reading ones.
    constexpr uint8_t kVcount = 0;
    // The old bytes are chosen to show where the operand came from. ROL $D201 with C set reads $FF
    // from the chip and leaves $FF pending; the $00 in memory would have given $01. INC $FFFF,X
    // with X = 1 must wrap to $0000 and turn $7F into $80. Indexed forms here take 7 cycles with
    // or without a page crossing, unlike the indexed reads.
    runCases({
        {.name = "LSR A of $01", .code = {0x4A}, .in = {.A = 1}, .out = {.A = 0, .P = U | Z | C, .PC = 0x2001}, .cycles = 2},
        {.name = "ROR A of $00 with C", .code = {0x6A}, .in = {.A = 0, .P = U | C}, .out = {.A = 0x80, .P = U | N, .PC = 0x2001}, .cycles = 2},
        {.name = "ASL A keeps V", .code = {0x0A}, .in = {.A = 0xC0, .P = U | V}, .out = {.A = 0x80, .P = U | V | N | C, .PC = 0x2001}, .cycles = 2},
        {.name = "ROL A with C", .code = {0x2A}, .in = {.A = 0x40, .P = U | C}, .out = {.A = 0x81, .P = U | N, .PC = 0x2001}, .cycles = 2},
        {.name = "ASL zp writes back at once",
         .code = {0x06, 0x10},
         .memory = {{0x10, 0x81}},
         .out = {.P = U | C, .PC = 0x2002},
         .written = {{0x10, 0x02}},
         .cycles = 5},
        {.name = "ROL zp,X wraps in page 0",
         .code = {0x36, 0xFF},
         .in = {.X = 2, .P = U | C},
         .memory = {{0x01, 0x40}, {0x101, 0x40}},
         .out = {.P = U | N, .PC = 0x2002},
         .written = {{0x01, 0x81}},
         .cycles = 6},
        {.name = "LSR zp", .code = {0x46, 0x10}, .memory = {{0x10, 0x03}}, .out = {.P = U | C, .PC = 0x2002}, .written = {{0x10, 0x01}}, .cycles = 5},
        {.name = "ROR zp,X", .code = {0x76, 0x10}, .in = {.X = 1, .P = U | C}, .memory = {{0x11, 0x02}}, .out = {.P = U | N, .PC = 0x2002}, .written = {{0x11, 0x81}}, .cycles = 6},
        {.name = "INC zp of $FF keeps C",
         .code = {0xE6, 0x10},
         .in = {.P = U | C},
         .memory = {{0x10, 0xFF}},
         .out = {.P = U | Z | C, .PC = 0x2002},
         .written = {{0x10, 0x00}},
         .cycles = 5},
        {.name = "DEC zp,X", .code = {0xD6, 0x10}, .in = {.X = 1}, .memory = {{0x11, 0x00}}, .out = {.P = U | N, .PC = 0x2002}, .written = {{0x11, 0xFF}}, .cycles = 6},
        {.name = "DEX of 0", .code = {0xCA}, .out = {.X = 0xFF, .P = U | N, .PC = 0x2001}, .cycles = 2},
        {.name = "INX of $FF", .code = {0xE8}, .in = {.X = 0xFF}, .out = {.X = 0, .P = U | Z, .PC = 0x2001}, .cycles = 2},
        {.name = "INY", .code = {0xC8}, .in = {.Y = 0x7F}, .out = {.Y = 0x80, .P = U | N, .PC = 0x2001}, .cycles = 2},
        {.name = "DEY", .code = {0x88}, .in = {.Y = 1}, .out = {.Y = 0, .P = U | Z, .PC = 0x2001}, .cycles = 2},
        {.name = "ASL abs writes at once",
         .code = {0x0E, 0x00, 0x30},
         .memory = {{0x3000, 0x41}},
         .out = {.P = U | N, .PC = 0x2003},
         .written = {{0x3000, 0x82}},
         .cycles = 6},
        {.name = "ASL $D40A writes memory, never a WSYNC",
         .code = {0x0E, 0x0A, 0xD4},
         .memory = {{0xD40A, 0x41}},
         .out = {.P = U | N, .PC = 0x2003},
         .written = {{0xD40A, 0x82}},
         .cycles = 6},
        {.name = "ASL $D201 goes to the chip at once, memory untouched",
         .code = {0x0E, 0x01, 0xD2},
         .memory = {{0xD201, 0x41}},
         .out = {.P = U | N | C, .PC = 0x2003},  // the chip reads $FF
         .cycles = 6},
        {.name = "ASL $12FF,X writes at once, 7 with a crossing",
         .code = {0x1E, 0xFF, 0x12},
         .in = {.X = 1},
         .memory = {{0x1300, 0x01}},
         .out = {.PC = 0x2003},
         .written = {{0x1300, 0x02}},
         .cycles = 7},
        {.name = "ASL $12FF,X, 7 without a crossing",
         .code = {0x1E, 0xFF, 0x12},
         .memory = {{0x12FF, 0x01}},
         .out = {.PC = 0x2003},
         .written = {{0x12FF, 0x02}},
         .cycles = 7},
        {.name = "ROL $D201 is left pending",
         .code = {0x2E, 0x01, 0xD2},
         .in = {.P = U | C},
         .memory = {{0xD201, 0x00}},
         .out = {.P = U | N | C, .PC = 0x2003},
         .pending = MemByte{0xD201, 0xFF},
         .cycles = 6},
        {.name = "ROL $D40A is left pending",
         .code = {0x2E, 0x0A, 0xD4},
         .memory = {{0xD40A, 0x01}},
         .out = {.PC = 0x2003},
         .pending = MemByte{0xD40A, 0x02},
         .cycles = 6},
        {.name = "INC $D40A is left pending",
         .code = {0xEE, 0x0A, 0xD4},
         .memory = {{0xD40A, 0x01}},
         .out = {.PC = 0x2003},
         .pending = MemByte{0xD40A, 0x02},
         .cycles = 6},
        {.name = "LSR abs pending", .code = {0x4E, 0x00, 0x30}, .memory = {{0x3000, 0x02}}, .out = {.PC = 0x2003}, .pending = MemByte{0x3000, 0x01}, .cycles = 6},
        {.name = "ROR abs,X pending, 7 with a crossing",
         .code = {0x7E, 0xFF, 0x12},
         .in = {.X = 1},
         .memory = {{0x1300, 0x01}},
         .out = {.P = U | Z | C, .PC = 0x2003},
         .pending = MemByte{0x1300, 0x00},
         .cycles = 7},
        {.name = "DEC abs pending", .code = {0xCE, 0x00, 0x30}, .out = {.P = U | N, .PC = 0x2003}, .pending = MemByte{0x3000, 0xFF}, .cycles = 6},
        {.name = "INC abs,X wraps at $FFFF",
         .code = {0xFE, 0xFF, 0xFF},
         .in = {.X = 1},
         .memory = {{0x0000, 0x7F}},
         .out = {.P = U | N, .PC = 0x2003},
         .pending = MemByte{0x0000, 0x80},
         .cycles = 7},
        {.name = "DEC abs,X", .code = {0xDE, 0x00, 0x30}, .in = {.X = 2}, .memory = {{0x3002, 2}}, .out = {.PC = 0x2003}, .pending = MemByte{0x3002, 1}, .cycles = 7},
    }, kVcount);
}

}  // namespace
