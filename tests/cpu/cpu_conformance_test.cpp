// SPDX-License-Identifier: MIT
// Every opcode against single-step vectors recorded from an NMOS 6502.
//
// Each case sets registers and memory, runs one cpu_Step on flat memory,
// completes a left store with a plain memory write, and compares registers,
// status, the listed memory, the rest of memory (must stay 0) and the count.
// Where the system's rule differs from the hardware, the expected state is
// adjusted by the one rule named for that opcode in kDeviations.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cpu/opcode_table.h"
#include "cpu_case.h"
#include "machine/memory_map.h"

namespace {

struct Snapshot {
    uint16_t pc = 0;
    uint8_t s = 0, a = 0, x = 0, y = 0, p = 0;
    std::vector<std::pair<uint16_t, uint8_t>> ram;
};

struct BusCycle {
    uint16_t address;
    uint8_t value;
    char kind;  // 'r' or 'w'
};

struct VectorCase {
    std::string name;
    Snapshot initial, final;
    std::vector<BusCycle> cycles;
};

class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool atEnd() const { return pos_ >= bytes_.size(); }
    bool take(size_t n, const uint8_t*& out) {
        if (bytes_.size() - pos_ < n) return false;
        out = bytes_.data() + pos_;
        pos_ += n;
        return true;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
};

bool readSnapshot(Reader& r, Snapshot& s) {
    const uint8_t* b;
    if (!r.take(8, b)) return false;
    s.pc = uint16_t(b[0] << 8 | b[1]);
    s.s = b[2], s.a = b[3], s.x = b[4], s.y = b[5], s.p = b[6];
    const unsigned n = b[7];
    if (!r.take(3 * n, b)) return false;
    for (unsigned i = 0; i < n; ++i) s.ram.emplace_back(uint16_t(b[3 * i] << 8 | b[3 * i + 1]), b[3 * i + 2]);
    return true;
}

bool parseCases(const std::vector<uint8_t>& bytes, std::vector<VectorCase>& cases) {
    Reader r(bytes);
    while (!r.atEnd()) {
        VectorCase c;
        const uint8_t* b;
        if (!r.take(10, b)) return false;
        c.name.assign(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), 10));
        if (!readSnapshot(r, c.initial) || !readSnapshot(r, c.final)) return false;
        if (!r.take(1, b)) return false;
        const unsigned n = b[0];
        if (!r.take(4 * n, b)) return false;
        for (unsigned i = 0; i < n; ++i)
            c.cycles.push_back({uint16_t(b[4 * i] << 8 | b[4 * i + 1]), b[4 * i + 2], char(b[4 * i + 3])});
        cases.push_back(std::move(c));
    }
    return true;
}

// The folder of 00.bin .. ff.bin: VELMO_CPU_VECTORS in the environment (for
// a larger set), else the folder the build compiled in (the bundled set it
// unpacked, or its VELMO_CPU_VECTORS setting).
std::string vectorFolder() {
    if (const char* env = std::getenv("VELMO_CPU_VECTORS"); env && *env) return env;
    return VELMO_DEFAULT_CPU_VECTORS;
}

// Where the system deliberately differs from the hardware, one rule per opcode.
enum class Rule {
    Break,            // PC + 1, nothing pushed, stop
    Stop,             // PC stays on the opcode, stop
    StopBack,         // PC one byte before the opcode, stop
    Cycles,           // a different count, everything else as the hardware
    CompareV,         // V = overflow of R - M; M is the operand read
    DcpV,             // V = overflow of A - M; M is the decremented byte written
    DecimalAdcN,      // in decimal mode N is bit 7 of the binary sum
    DecimalRraN,      // the same for the add of the rotated byte
    Ane,              // A = X AND operand
    Lxa,              // A = X = A AND operand
    Sha,              // A AND X stored at the plain (zp),Y address
    PushStoredB,      // the pushed status carries B as held, not forced to 1
    PullStoresB,      // B is kept from the pulled status byte
    JsrFetchedTarget, // the target is the operand as fetched before the pushes
};

struct Deviation {
    uint8_t opcode;
    Rule rule;
    int cycles;  // the system's count
    const char* reason;
};

constexpr const char* kHalts = "not run by the system: the routine stops with PC on the opcode";
constexpr const char* kCmpV = "compares also report the signed overflow of the subtraction in V";
constexpr const char* kAdcN = "decimal add takes N from the binary sum";
constexpr const char* kRraN = "decimal add of the rotated byte takes N from the binary sum";
constexpr const char* kDcpV = "the compare of DCP reports signed overflow in V";

const Deviation kDeviations[] = {
    {0x00, Rule::Break, 20, "BRK ends the routine instead of entering the break sequence"},
    {0x02, Rule::Stop, 20, kHalts},
    {0x12, Rule::Stop, 20, kHalts},
    {0x22, Rule::Stop, 20, kHalts},
    {0x32, Rule::Stop, 20, kHalts},
    {0x42, Rule::Stop, 20, kHalts},
    {0x52, Rule::Stop, 20, kHalts},
    {0x62, Rule::Stop, 20, kHalts},
    {0x72, Rule::Stop, 20, kHalts},
    {0x92, Rule::Stop, 20, kHalts},
    {0xB2, Rule::Stop, 20, kHalts},
    {0xD2, Rule::Stop, 20, kHalts},
    {0xF2, Rule::Stop, 20, kHalts},
    {0x0B, Rule::Stop, 20, kHalts},
    {0x2B, Rule::Stop, 20, kHalts},
    {0x3B, Rule::Stop, 20, kHalts},
    {0x6B, Rule::Stop, 20, kHalts},
    {0x9B, Rule::Stop, 20, kHalts},
    {0x9C, Rule::Stop, 20, kHalts},
    {0x9E, Rule::Stop, 20, kHalts},
    {0x9F, Rule::Stop, 20, kHalts},
    {0xBB, Rule::Stop, 20, kHalts},
    {0xCB, Rule::Stop, 20, kHalts},
    {0xEB, Rule::Stop, 20, kHalts},
    {0x4B, Rule::StopBack, 20, "stops the routine and steps PC back one byte"},
    {0x6C, Rule::Cycles, 6, "JMP (ind) is charged 6 cycles"},
    {0x0C, Rule::Cycles, 4, "abs NOP is charged 4 cycles; the recorded set lists only 3 bus cycles for it"},
    {0x14, Rule::Cycles, 3, "zp,X NOP charged as the zp NOP"},
    {0x54, Rule::Cycles, 3, "zp,X NOP charged as the zp NOP"},
    {0x34, Rule::Cycles, 8, "this zp,X NOP is charged 8 cycles"},
    {0x1C, Rule::Cycles, 7, "this abs,X NOP is charged 7 cycles, page crossing or not"},
    {0x5C, Rule::Cycles, 7, "this abs,X NOP is charged 7 cycles, page crossing or not"},
    {0x7C, Rule::Cycles, 7, "this abs,X NOP is charged 7 cycles, page crossing or not"},
    {0x3C, Rule::Cycles, 4, "abs,X NOP without a page-crossing cycle"},
    {0xDC, Rule::Cycles, 4, "abs,X NOP without a page-crossing cycle"},
    {0xFC, Rule::Cycles, 4, "abs,X NOP without a page-crossing cycle"},
    {0xC1, Rule::CompareV, 0, kCmpV},
    {0xC5, Rule::CompareV, 0, kCmpV},
    {0xC9, Rule::CompareV, 0, kCmpV},
    {0xCD, Rule::CompareV, 0, kCmpV},
    {0xD1, Rule::CompareV, 0, kCmpV},
    {0xD5, Rule::CompareV, 0, kCmpV},
    {0xD9, Rule::CompareV, 0, kCmpV},
    {0xDD, Rule::CompareV, 0, kCmpV},
    {0xE0, Rule::CompareV, 0, kCmpV},
    {0xE4, Rule::CompareV, 0, kCmpV},
    {0xEC, Rule::CompareV, 0, kCmpV},
    {0xC0, Rule::CompareV, 0, kCmpV},
    {0xC4, Rule::CompareV, 0, kCmpV},
    {0xCC, Rule::CompareV, 0, kCmpV},
    {0xC3, Rule::DcpV, 0, kDcpV},
    {0xC7, Rule::DcpV, 0, kDcpV},
    {0xCF, Rule::DcpV, 0, kDcpV},
    {0xD3, Rule::DcpV, 0, kDcpV},
    {0xD7, Rule::DcpV, 0, kDcpV},
    {0xDB, Rule::DcpV, 0, kDcpV},
    {0xDF, Rule::DcpV, 0, kDcpV},
    {0x61, Rule::DecimalAdcN, 0, kAdcN},
    {0x65, Rule::DecimalAdcN, 0, kAdcN},
    {0x69, Rule::DecimalAdcN, 0, kAdcN},
    {0x6D, Rule::DecimalAdcN, 0, kAdcN},
    {0x71, Rule::DecimalAdcN, 0, kAdcN},
    {0x75, Rule::DecimalAdcN, 0, kAdcN},
    {0x79, Rule::DecimalAdcN, 0, kAdcN},
    {0x7D, Rule::DecimalAdcN, 0, kAdcN},
    {0x63, Rule::DecimalRraN, 0, kRraN},
    {0x67, Rule::DecimalRraN, 0, kRraN},
    {0x6F, Rule::DecimalRraN, 0, kRraN},
    {0x73, Rule::DecimalRraN, 0, kRraN},
    {0x77, Rule::DecimalRraN, 0, kRraN},
    {0x7B, Rule::DecimalRraN, 0, kRraN},
    {0x7F, Rule::DecimalRraN, 0, kRraN},
    {0x8B, Rule::Ane, 0, "simplified: A = X AND operand, no unstable constant"},
    {0xAB, Rule::Lxa, 0, "simplified: A = X = A AND operand, no unstable constant"},
    {0x93, Rule::Sha, 0, "simplified: stores A AND X at the (zp),Y address, no high-byte term"},
    {0x08, Rule::PushStoredB, 0, "PHP pushes B as held; it is not forced to 1"},
    {0x28, Rule::PullStoresB, 0, "PLP keeps bit 4 of the pulled byte as the B flag"},
    {0x40, Rule::PullStoresB, 0, "RTI keeps bit 4 of the pulled byte as the B flag"},
    {0x20, Rule::JsrFetchedTarget, 0,
     "JSR jumps to the operand fetched with the opcode, also where its pushes overwrite the operand in page 1 "
     "(the hardware reads the high byte after the pushes)"},
};

const Deviation* deviationFor(uint8_t opcode) {
    for (const Deviation& d : kDeviations)
        if (d.opcode == opcode) return &d;
    return nullptr;
}

struct Expected {
    uint16_t pc;
    uint8_t s, a, x, y, p;
    int cycles;
    std::map<uint16_t, uint8_t> ram;
    bool operator==(const Expected&) const = default;
};

uint8_t initialByte(const VectorCase& c, uint16_t address) {
    for (const auto& [a, v] : c.initial.ram)
        if (a == address) return v;
    return 0;
}

const BusCycle* lastCycle(const VectorCase& c, char kind) {
    for (auto it = c.cycles.rbegin(); it != c.cycles.rend(); ++it)
        if (it->kind == kind) return &*it;
    return nullptr;
}

uint8_t withBit(uint8_t p, uint8_t mask, bool set) { return set ? uint8_t(p | mask) : uint8_t(p & ~mask); }

uint8_t withNZ(uint8_t p, uint8_t r) { return withBit(withBit(p, 0x80, r & 0x80), 0x02, r == 0); }

bool subtractOverflows(uint8_t r, uint8_t m) { return ((r ^ m) & (r ^ uint8_t(r - m))) & 0x80; }

// Whether JSR's two pushes, to $0100 + S and $0100 + (S - 1), land on its own
// operand bytes at PC + 1 and PC + 2.
bool jsrPushesReachOperand(const Snapshot& in) {
    const uint16_t slots[2] = {uint16_t(0x100 + in.s), uint16_t(0x100 + uint8_t(in.s - 1))};
    for (const uint16_t operand : {uint16_t(in.pc + 1), uint16_t(in.pc + 2)})
        for (const uint16_t slot : slots)
            if (operand == slot) return true;
    return false;
}

void restartFromInitial(const VectorCase& c, Expected& e) {
    e.pc = c.initial.pc;
    e.s = c.initial.s, e.a = c.initial.a, e.x = c.initial.x, e.y = c.initial.y, e.p = c.initial.p;
    e.ram.clear();
    for (const auto& [a, v] : c.initial.ram) e.ram[a] = v;
    for (const auto& [a, v] : c.final.ram) e.ram.emplace(a, 0);  // untouched: stays as it was
    for (auto& [a, v] : e.ram) v = initialByte(c, a);
}

// Builds the state the system must reach: the hardware's, adjusted by the
// opcode's deviation rule if it has one.
Expected expectedFor(const VectorCase& c, uint8_t opcode, int* adjusted) {
    Expected e{c.final.pc, c.final.s, c.final.a, c.final.x, c.final.y, c.final.p, int(c.cycles.size()), {}};
    for (const auto& [a, v] : c.final.ram) e.ram[a] = v;
    const Deviation* d = deviationFor(opcode);
    if (!d) return e;
    const Expected hardware = e;
    const Snapshot& in = c.initial;
    const bool decimal = in.p & 0x08;
    switch (d->rule) {
    case Rule::Break:
    case Rule::Stop:
    case Rule::StopBack:
        restartFromInitial(c, e);
        e.pc = uint16_t(in.pc + (d->rule == Rule::Break ? 1 : d->rule == Rule::StopBack ? -1 : 0));
        e.cycles = d->cycles;
        break;
    case Rule::Cycles:
        e.cycles = d->cycles;
        break;
    case Rule::CompareV: {
        const uint8_t reg = (opcode & 0xF3) == 0xE0 ? in.x : (opcode & 0xF3) == 0xC0 ? in.y : in.a;
        e.p = withBit(e.p, 0x40, subtractOverflows(reg, lastCycle(c, 'r')->value));
        break;
    }
    case Rule::DcpV:
        e.p = withBit(e.p, 0x40, subtractOverflows(in.a, lastCycle(c, 'w')->value));
        break;
    case Rule::DecimalAdcN:
        if (decimal) e.p = withBit(e.p, 0x80, (in.a + lastCycle(c, 'r')->value + (in.p & 1)) & 0x80);
        break;
    case Rule::DecimalRraN:
        if (decimal) {
            const unsigned carry = lastCycle(c, 'r')->value & 1;  // the bit rotated out
            e.p = withBit(e.p, 0x80, (in.a + lastCycle(c, 'w')->value + carry) & 0x80);
        }
        break;
    case Rule::Ane:
        e.a = uint8_t(in.x & initialByte(c, uint16_t(in.pc + 1)));
        e.p = withNZ(e.p, e.a);
        break;
    case Rule::Lxa:
        e.a = e.x = uint8_t(in.a & initialByte(c, uint16_t(in.pc + 1)));
        e.p = withNZ(e.p, e.a);
        break;
    case Rule::Sha: {
        const BusCycle* hw = lastCycle(c, 'w');
        e.ram[hw->address] = initialByte(c, hw->address);
        const uint8_t zp = initialByte(c, uint16_t(in.pc + 1));
        const unsigned base = initialByte(c, zp) | initialByte(c, uint8_t(zp + 1)) << 8;
        e.ram[uint16_t(base + in.y)] = uint8_t(in.a & in.x);
        break;
    }
    case Rule::PushStoredB: {
        const uint16_t slot = uint16_t(0x100 + in.s);
        e.ram[slot] = withBit(e.ram[slot], 0x10, in.p & 0x10);
        break;
    }
    case Rule::PullStoresB:
        e.p = withBit(e.p, 0x10, initialByte(c, uint16_t(0x100 + uint8_t(in.s + 1))) & 0x10);
        break;
    case Rule::JsrFetchedTarget:
        if (jsrPushesReachOperand(in))
            e.pc = uint16_t(initialByte(c, uint16_t(in.pc + 1)) | initialByte(c, uint16_t(in.pc + 2)) << 8);
        break;
    }
    if (adjusted && !(e == hardware)) ++*adjusted;
    return e;
}

// The I/O windows make these addresses behave unlike flat memory.
bool touchesIoWindow(const VectorCase& c) {
    auto inWindow = [](uint16_t a) { return a >= 0xD000 && a <= 0xD7FF; };
    for (const BusCycle& b : c.cycles)
        if (inWindow(b.address)) return true;
    for (const auto& [a, v] : c.initial.ram)
        if (inWindow(a)) return true;
    for (const auto& [a, v] : c.final.ram)
        if (inWindow(a)) return true;
    return false;
}

// Runs one case; returns an empty string when it matches, else what differed.
std::string runCase(Machine& m, const VectorCase& c, uint8_t opcode, int& adjusted) {
    static const std::array<uint8_t, 65536> zero{};
    const Snapshot& in = c.initial;
    for (const auto& [a, v] : in.ram) m.memory[a] = v;
    m.cpu.PC = in.pc;
    m.cpu.S = in.s, m.cpu.A = in.a, m.cpu.X = in.x, m.cpu.Y = in.y;
    cpu_SetStatus(m.cpu, in.p);
    m.pendingStore.isSet = 0;

    const int cycles = cpu_Step(m);
    if (cpu_IsCycleCount(cycles) && m.pendingStore.isSet) m.memory[m.pendingStore.address] = m.pendingStore.value;

    const Expected e = expectedFor(c, opcode, &adjusted);
    std::string diff;
    char line[96];
    auto check = [&](const char* what, unsigned got, unsigned want) {
        if (got == want) return;
        std::snprintf(line, sizeof line, " %s=$%02X (want $%02X)", what, got, want);
        diff += line;
    };
    check("PC", m.cpu.PC, e.pc);
    check("S", m.cpu.S, e.s);
    check("A", m.cpu.A, e.a);
    check("X", m.cpu.X, e.x);
    check("Y", m.cpu.Y, e.y);
    check("P", cpu_GetStatus(m.cpu), e.p);
    check("cycles", unsigned(cycles), unsigned(e.cycles));
    for (const auto& [a, v] : e.ram) {
        if (m.memory[a] != v) {
            std::snprintf(line, sizeof line, " [$%04X]=$%02X (want $%02X)", a, m.memory[a], v);
            diff += line;
        }
    }
    // Back to all-zero memory; anything still set was written where it should not be.
    for (const auto& [a, v] : in.ram) m.memory[a] = 0;
    for (const auto& [a, v] : c.final.ram) m.memory[a] = 0;
    for (const auto& [a, v] : e.ram) m.memory[a] = 0;
    if (std::memcmp(m.memory, zero.data(), zero.size()) != 0) {
        for (size_t a = 0; a < zero.size(); ++a) {
            if (m.memory[a]) {
                std::snprintf(line, sizeof line, " stray write at $%04zX", a);
                diff += line;
                break;
            }
        }
        std::memset(m.memory, 0, sizeof m.memory);
    }
    return diff;
}

struct Totals {
    int run = 0, matched = 0, skipped = 0, adjusted = 0;
};

// Each opcode on a machine of its own: memory clear, a mono tune, and no
// interrupt pending, so that PLP and CLI find nothing to enter.
class VectorConformance : public ::testing::TestWithParam<int> {
protected:
    std::unique_ptr<Machine> machine = newMachine();
    Machine& m = *machine;
};

TEST_P(VectorConformance, MatchesHardwareOrSystemRule) {
    const uint8_t opcode = uint8_t(GetParam());
    char file[16];
    std::snprintf(file, sizeof file, "/%02x.bin", opcode);
    const std::string path = vectorFolder() + file;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot open the 6502 vector file " << path
                    << " (set VELMO_CPU_VECTORS to the folder of 00.bin .. ff.bin)";
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<VectorCase> cases;
    ASSERT_TRUE(parseCases(bytes, cases)) << path << " is truncated or malformed";
    ASSERT_FALSE(cases.empty()) << path << " holds no cases";

    Totals t;
    int reported = 0;
    for (const VectorCase& c : cases) {
        if (touchesIoWindow(c)) {
            ++t.skipped;
            continue;
        }
        ++t.run;
        const std::string diff = runCase(m, c, opcode, t.adjusted);
        if (diff.empty()) {
            ++t.matched;
        } else if (reported++ < 5) {
            ADD_FAILURE() << "opcode $" << std::hex << int(opcode) << " case \"" << c.name << "\":" << diff;
        }
    }
    std::printf("opcode $%02X: run %d, matched %d, skipped %d", opcode, t.run, t.matched, t.skipped);
    if (const Deviation* d = deviationFor(opcode)) std::printf(" (system rule changed %d: %s)", t.adjusted, d->reason);
    std::printf("\n");
    EXPECT_EQ(t.matched, t.run) << (t.run - t.matched) << " cases differ";
    EXPECT_GT(t.run, 0) << "every case was skipped";
}

INSTANTIATE_TEST_SUITE_P(AllOpcodes, VectorConformance, ::testing::Range(0, 256), [](const auto& info) {
    char name[8];
    std::snprintf(name, sizeof name, "op%02X", info.param);
    return std::string(name);
});

TEST(VectorDeviations, EachOpcodeHasAtMostOneRule) {
    std::array<int, 256> seen{};
    for (const Deviation& d : kDeviations) EXPECT_EQ(++seen[d.opcode], 1) << "opcode $" << std::hex << int(d.opcode);
}

}  // namespace
