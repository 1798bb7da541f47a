// SPDX-License-Identifier: MIT
#include "fixture_tunes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "player/player.h"

// Finds a test tune's file, can put another text header before its binary part, and starts the
// result in a machine. Both load functions parse into a heap Tune that lives for that one call and
// end in the same step, which places the tune and starts its default song. Only loadFixture resets
// the carried state first, so a test that compares runs through loadBytes has to call
// resetCarriedState itself.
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
    // If the file holds no $FF, binary equals file.size() and the result is the new header alone.
    std::string text = "QEM\r\n";
    for (const char* line : lines) text += std::string(line) + "\r\n";
    std::vector<uint8_t> out(text.begin(), text.end());
    out.insert(out.end(), file.begin() + binary, file.end());
    return out;
}

std::unique_ptr<Machine> newMachine() {
    auto m = std::make_unique<Machine>();
    machine_PowerOn(*m);
    return m;
}

void resetCarriedState(Machine& m) {
    for (PokeyChip& chip : m.chips) {
        chip.filterLevel = 0;
        chip.timerFlag = 0;
    }
    m.vcount = 0;
}

namespace {

TuneStatus placeAndStart(Machine& m, const Tune& tune) {
    machine_PlaceTune(m, tune);
    // A failed parse starts no song; its status goes back for the caller to check.
    if (tune.status == kTuneOk) player_StartSong(m, tune.info.defaultSong);
    return tune.status;
}

}  // namespace

TuneStatus loadBytes(Machine& m, const std::vector<uint8_t>& bytes) {
    auto tune = std::make_unique<Tune>();
    tune_Parse(*tune, bytes.data(), bytes.size());
    return placeAndStart(m, *tune);
}

TuneStatus loadFixture(Machine& m, const char* name, std::initializer_list<const char*> header) {
    resetCarriedState(m);
    // An empty list stands for the tune's own header, so a header without lines needs withHeader
    // and loadBytes.
    if (header.size() != 0) return loadBytes(m, withHeader(name, header));
    auto tune = std::make_unique<Tune>();
    tune_ParseFile(*tune, fixturePath(name).c_str());
    return placeAndStart(m, *tune);
}

std::vector<int16_t> render(Machine& m, int32_t frames) {
    std::vector<int16_t> out(size_t(frames) * 2, 0x5555);
    player_Render(m, out.data(), frames);
    return out;
}
