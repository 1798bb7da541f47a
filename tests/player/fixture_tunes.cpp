#include "fixture_tunes.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "player/player.h"

std::string fixturePath(const char* name) { return std::string(VELMO_PLAYER_FIXTURES) + "/" + name + ".qem"; }

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<uint8_t> withHeader(const char* name, std::initializer_list<const char*> lines) {
    const std::vector<uint8_t> file = readFile(fixturePath(name));
    // The test tunes' headers are plain text: the first $FF starts the binary part.
    size_t binary = 0;
    while (binary < file.size() && file[binary] != 0xFF) ++binary;
    std::string text = "QEM\r\n";
    for (const char* line : lines) text += std::string(line) + "\r\n";
    std::vector<uint8_t> out(text.begin(), text.end());
    out.insert(out.end(), file.begin() + binary, file.end());
    return out;
}

void resetCarriedState() {
    for (PokeyChip& chip : pokeyChips) {
        chip.filterLevel = 0;
        chip.timerFlag = 0;
    }
    vcountValue = 0;
}

TuneInfo* loadFixture(const char* name, std::initializer_list<const char*> header) {
    resetCarriedState();
    if (header.size() == 0) return tune_Load(fixturePath(name).c_str());
    const std::vector<uint8_t> bytes = withHeader(name, header);
    return tune_LoadBytes(bytes.data(), bytes.size());
}

std::vector<int16_t> render(int32_t frames) {
    std::vector<int16_t> out(size_t(frames) * 2, 0x5555);
    player_Render(out.data(), frames);
    return out;
}

MachineSnapshot takeSnapshot() {
    MachineSnapshot s;
    s.cpu = cpuState;
    s.memory.assign(machineMemory, machineMemory + sizeof machineMemory);
    std::memcpy(s.chips, pokeyChips, sizeof pokeyChips);
    s.vcount = vcountValue;
    s.scanlines = tuneInfo.scanlineCount;
    s.writeIndex = sampleRing.writeIndex;
    s.readIndex = sampleRing.readIndex;
    return s;
}

void restoreSnapshot(const MachineSnapshot& s) {
    cpuState = s.cpu;
    std::memcpy(machineMemory, s.memory.data(), sizeof machineMemory);
    std::memcpy(pokeyChips, s.chips, sizeof pokeyChips);
    vcountValue = s.vcount;
    tuneInfo.scanlineCount = s.scanlines;
    sampleRing.writeIndex = s.writeIndex;
    sampleRing.readIndex = s.readIndex;
}
