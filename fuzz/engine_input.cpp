// SPDX-License-Identifier: MIT
// The whole engine as a host drives it. An input is
//
//   byte 0   header template: bits 0-1 type B/C/D/S, bit 2 STEREO,
//            bits 3-5 FASTPLAY (none, 1, 2, 78, 156, 312, 1000, 65535),
//            bits 6-7 body kind: 0 code loaded at $2000, 1 binary part after
//            a $FF $FF marker, 2 more header text, 3 the whole file as it is
//   byte 1   bits 0-1 SONGS (none, 1, 3, 300), bits 2-3 DEFSONG (none, 1, 2,
//            299), bits 4-5 address left out (none, INIT, PLAYER, MUSIC),
//            bits 6-7 line ends (CR LF, LF, CR, LF CR LF)
//   byte 2   number of operations (low 4 bits)
//   then     6 bytes per operation: kind, parameter, a 32-bit little-endian value
//   the rest the body
//
// The template gives INIT $2000, PLAYER $2003 and MUSIC $2006. Slot 0 is opened
// first; the operations then render, seek, open and close on two handle slots
// through the module record's entries. Operation kinds (low 3 bits; bit 3
// picks the slot):
//
//   0-2  render: parameter bits 0-4 pick a size (20 and above: the value
//        modulo 65537), bit 7 passes no buffer
//   3    seek to the value in milliseconds
//   4    seek to song (parameter) at value modulo 1000 ms into it
//   5    open (closing the slot first): parameter bit 0 a missing file; else
//        bit 1 the tune with STEREO switched over, bit 2 the tune without body
//   6    close
//   7    seek to the last millisecond of song (value modulo 4)
//
// Every input starts with no shared player in the plug-in, so its first open
// makes one from a powered-on machine; later opens of the same input load into
// that player, as they do for a host.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_inputs.h"
#include "plugin/plugin.h"
#include "tune/tune.h"

namespace {

constexpr size_t kPrefixBytes = 3;
constexpr size_t kOperationBytes = 6;
// Bounds on one input, so that it runs in a fraction of a second. A render
// that finds the ring empty runs a whole period (up to 65535 scanlines with
// FASTPLAY, each of 105 instructions when the player never returns); a song
// start runs up to two routine calls of a million cycles each. Renders stop
// once the frames or the scanlines charged for them are used up, seeks and
// opens once their counts are.
//
// The plug-in does not tell how many scanlines a render ran, so each is
// charged the most it can have run. A song start empties the ring; from then
// on the renders together run at most the scanlines their frames take and one
// period more (a period whose code halts before its first line end runs none).
constexpr uint32_t kFrameBudget = 24000;
constexpr int64_t kScanlineBudget = 40000;
constexpr int kOpenBudget = 3;
constexpr int kSeekBudget = 6;

// The longest period without FASTPLAY is a whole frame.
constexpr int32_t kLinesPerFrame = 312;

int64_t linesForFrames(uint32_t frames) {
    constexpr int64_t kMachineCyclesPerSecond = 1773447, kFramesPerSecond = 44100, kCyclesPerLine = 114;
    // Plus two for the lines cut at both ends.
    return int64_t(frames) * kMachineCyclesPerSecond / (kFramesPerSecond * kCyclesPerLine) + 2;
}

const char* const kFastplay[8] = {nullptr, "1", "2", "78", "156", "312", "1000", "65535"};
const char* const kSongs[4] = {nullptr, "1", "3", "300"};
const char* const kDefsong[4] = {nullptr, "1", "2", "299"};
const char* const kLineEnds[4] = {"\r\n", "\n", "\r", "\n\r\n"};
const char kTypes[4] = {'B', 'C', 'D', 'S'};

// Render sizes around the staging buffer's 2940 bytes and the host's 10584.
const uint32_t kRenderSizes[20] = {0,    1,    2,    3,    4,    5,    7,    8,     2936,  2939,
                                   2940, 2941, 2943, 2944, 5879, 5880, 5881, 10584, 10585, 65536};

struct Operation {
    uint8_t kind;
    uint8_t parameter;
    uint32_t value;
};

struct Input {
    uint8_t templateByte;
    uint8_t optionByte;
    std::vector<Operation> operations;
    const uint8_t* body;
    size_t bodySize;
};

Input parse(const uint8_t* data, size_t size) {
    Input in{};
    uint8_t prefix[kPrefixBytes] = {};
    memcpy(prefix, data, size < kPrefixBytes ? size : kPrefixBytes);
    in.templateByte = prefix[0];
    in.optionByte = prefix[1];
    size_t at = size < kPrefixBytes ? size : kPrefixBytes;
    const int count = prefix[2] & 15;
    for (int i = 0; i < count && size - at >= kOperationBytes; ++i, at += kOperationBytes) {
        const uint8_t* p = data + at;
        in.operations.push_back({p[0], p[1], uint32_t(p[2]) | uint32_t(p[3]) << 8 | uint32_t(p[4]) << 16 |
                                                 uint32_t(p[5]) << 24});
    }
    in.body = data + at;
    in.bodySize = size - at;
    return in;
}

// The variants of the tune that an open can ask for.
constexpr uint8_t kStereoSwitched = 2;
constexpr uint8_t kWithoutBody = 4;

std::string buildFile(Input in, uint8_t variant) {
    if (variant & kStereoSwitched) in.templateByte ^= 4;
    if (variant & kWithoutBody) in.bodySize = 0;
    const int bodyKind = in.templateByte >> 6;
    std::string file;
    if (bodyKind == 3) return std::string(reinterpret_cast<const char*>(in.body), in.bodySize);

    const std::string end = kLineEnds[in.optionByte >> 6];
    const int leftOut = (in.optionByte >> 4) & 3;
    file = "QEM" + end;
    file += std::string("TYPE ") + kTypes[in.templateByte & 3] + end;
    if (leftOut != 1) file += "INIT 2000" + end;
    if (leftOut != 2) file += "PLAYER 2003" + end;
    if (leftOut != 3) file += "MUSIC 2006" + end;
    if (in.templateByte & 4) file += "STEREO" + end;
    if (const char* fast = kFastplay[(in.templateByte >> 3) & 7]) file += std::string("FASTPLAY ") + fast + end;
    if (const char* songs = kSongs[in.optionByte & 3]) file += std::string("SONGS ") + songs + end;
    if (const char* def = kDefsong[(in.optionByte >> 2) & 3]) file += std::string("DEFSONG ") + def + end;

    const std::string body(reinterpret_cast<const char*>(in.body), in.bodySize);
    if (bodyKind == 0) {
        if (in.bodySize == 0) return file;
        const uint32_t last = 0x2000 + static_cast<uint32_t>(in.bodySize) - 1;  // wraps past $FFFF
        const char segment[6] = {'\xFF', '\xFF', 0x00, 0x20, static_cast<char>(last), static_cast<char>(last >> 8)};
        return file + std::string(segment, 6) + body;
    }
    if (bodyKind == 1) return file + "\xFF\xFF" + body;
    return file + body;
}

// What the plug-in's shared player holds after an open, as the parser reads
// the same file: whether the open must succeed, whether the tune can play, and
// the header values the checks and the budget need.
struct Expected {
    bool opens = false;
    bool plays = false;
    bool stereo = false;
    uint32_t songs = 1;
    int64_t periodLines = 0;
};

Expected expect(const char* path) {
    static const std::unique_ptr<Tune> tune = std::make_unique<Tune>();
    Expected e;
    if (tune_ParseFile(*tune, path) != kTuneOk) return e;
    const Tune& t = *tune;
    e.opens = true;
    e.plays = tune_StartProblem(t.header) == kTuneOk;
    e.stereo = t.header.stereo;
    e.songs = t.info.songCount < 1 ? 1 : static_cast<uint32_t>(t.info.songCount);
    e.periodLines = t.header.fastplayLines > 0 ? t.header.fastplayLines : kLinesPerFrame;
    return e;
}

class Session {
public:
    Session(const ModuleRecord& module, const Input& input) : module_(module), input_(input) {}
    ~Session() {
        for (PlayHandle* h : slots_) module_.close(h);
    }

    const char* open(PlayHandle*& slot, uint8_t how) {
        if (opens_ >= kOpenBudget) return nullptr;
        ++opens_;
        close(slot);
        SoundFormat format;
        memset(&format, 0xA5, sizeof format);
        const SoundFormat untouched = format;
        const bool missingFile = how & 1;
        const uint8_t variant = how & (kStereoSwitched | kWithoutBody);
        const char* path = fuzz_ScratchPath(0);
        if (missingFile) {
            path = "/nonexistent/velmo-fuzz.qem";
        } else if (variant != 0) {
            const std::string file = buildFile(input_, variant);
            if (!fuzz_WriteScratch(1, file.data(), file.size())) return nullptr;
            path = fuzz_ScratchPath(1);
        }
        // Whether or not it succeeds, an open loads into the shared player and
        // leaves its ring empty. After a failed one the player holds no tune
        // that can play: a render through a handle still open must then leave
        // its staging buffer alone.
        expected_ = expect(path);
        songStarted_ = true;
        slot = static_cast<PlayHandle*>(module_.open(path, &format));
        if (slot == nullptr) {
            if (memcmp(&format, &untouched, sizeof format) != 0) return "a failed open changed the format";
            if (expected_.opens) return "a file that parses did not open";
            return nullptr;
        }
        if (!expected_.opens) return missingFile ? "a missing file opened" : "a file that does not parse opened";
        const uint32_t songs = expected_.songs;
        if (format.sampleRate != 44100 || format.channels != 2 || format.bitsPerSample != 16 ||
            format.lengthMs != songs * 1000 || format.word4 != 1 || format.word5 != 10584 || format.word6 != 1 ||
            format.word7 != 1)
            return "open filled a wrong format";
        if (slot->songCount != static_cast<int32_t>(songs)) return "open left a wrong handle";
        if (fuzz_PluginPlayerSong() != (expected_.plays ? 0 : -1)) return "open left the shared player on a wrong song";
        return nullptr;
    }

    const char* render(PlayHandle* h, uint32_t bytes, bool nullBuffer) {
        if (scanlinesCharged_ >= kScanlineBudget) return nullptr;
        const uint32_t left = kFrameBudget - framesUsed_;
        if (bytes / 4 > left) bytes = left * 4 + (bytes & 3);
        const uint32_t frames = bytes / 4;
        framesUsed_ += frames;
        if (h != nullptr && frames > 0 && expected_.plays) {
            scanlinesCharged_ += linesForFrames(frames) + (songStarted_ ? expected_.periodLines : 0);
            songStarted_ = false;
        }
        return renderChecked(h, bytes, nullBuffer);
    }

    const char* renderChecked(PlayHandle* h, uint32_t bytes, bool nullBuffer) {
        const bool ready = expected_.plays;
        if (h != nullptr) memcpy(staleStaging_, h->staging, sizeof staleStaging_);
        // An exactly sized heap block, so that a write past its end is caught.
        std::vector<uint8_t> block(nullBuffer ? 0 : bytes, 0x5A);
        uint8_t* buffer = block.empty() ? nullptr : block.data();

        const uint32_t got = module_.render(h, buffer, bytes);
        const uint32_t want = h == nullptr || bytes == 0 ? 0 : bytes;
        if (got != want) return "render returned a wrong count";
        if (h == nullptr || bytes == 0) return nullptr;
        if (!ready) {
            if (memcmp(staleStaging_, h->staging, sizeof staleStaging_) != 0)
                return "render changed the staging buffer of a tune that cannot play";
            return nullptr;
        }
        if (buffer == nullptr || expected_.stereo) return nullptr;
        // Mono: every whole frame carries the same sample on both channels.
        for (uint32_t f = 0; f < bytes / 4; ++f) {
            int16_t lr[2];
            memcpy(lr, buffer + 4 * f, 4);
            if (lr[0] != lr[1]) return "a mono frame differs between left and right";
        }
        return nullptr;
    }

    const char* seek(PlayHandle* h, uint32_t positionMs) {
        if (seeks_ >= kSeekBudget) return nullptr;
        ++seeks_;
        const int before = fuzz_PluginPlayerSong();
        if (module_.setPosition(h, positionMs) != 0) return "set position returned nonzero";
        if (h == nullptr) return nullptr;
        const uint32_t song = positionMs / 1000;
        // The handle takes a song of its own tune; the shared player starts it
        // when its tune (the last one opened, maybe through the other slot)
        // can play and has that song, and plays on as it was otherwise.
        const bool started = song < static_cast<uint32_t>(h->songCount) && expected_.plays && song < expected_.songs;
        const int want = started ? static_cast<int>(song) : before;
        if (fuzz_PluginPlayerSong() != want) return "set position selected a wrong song";
        // A song in the handle's range starts when the shared player has it.
        if (song < static_cast<uint32_t>(h->songCount)) songStarted_ = true;
        return nullptr;
    }

    void close(PlayHandle*& slot) {
        module_.close(slot);
        slot = nullptr;
    }

    PlayHandle* slots_[2] = {};

private:
    const ModuleRecord& module_;
    const Input& input_;
    int opens_ = 0;
    int seeks_ = 0;
    uint32_t framesUsed_ = 0;
    int64_t scanlinesCharged_ = 0;
    Expected expected_;
    bool songStarted_ = false;
    int16_t staleStaging_[kStagingFrames * 2];
};

}  // namespace

std::string fuzz_EngineTuneFile(const uint8_t* data, size_t size) { return buildFile(parse(data, size), 0); }

const char* fuzz_EngineInput(const uint8_t* data, size_t size) {
    const Input in = parse(data, size);
    const std::string file = buildFile(in, 0);
    if (!fuzz_WriteScratch(0, file.data(), file.size())) return nullptr;
    fuzz_DropPluginPlayer();

    const ModuleRecord* module = kmp_GetTestModule();
    if (module == nullptr) return "no module record";
    Session session(*module, in);
    if (const char* problem = session.open(session.slots_[0], 0)) return problem;
    if (in.operations.empty()) return session.render(session.slots_[0], 10584, false);

    for (const Operation& op : in.operations) {
        PlayHandle*& slot = session.slots_[(op.kind >> 3) & 1];
        const char* problem = nullptr;
        switch (op.kind & 7) {
            case 0:
            case 1:
            case 2: {
                const unsigned pick = op.parameter & 31;
                const uint32_t bytes = pick < 20 ? kRenderSizes[pick] : op.value % 65537;
                problem = session.render(slot, bytes, op.parameter & 0x80);
                break;
            }
            case 3: problem = session.seek(slot, op.value); break;
            case 4: problem = session.seek(slot, op.parameter * 1000u + op.value % 1000); break;
            case 5: problem = session.open(slot, op.parameter); break;
            case 6: session.close(slot); break;
            case 7: problem = session.seek(slot, (op.value % 4) * 1000u + 999); break;
        }
        if (problem != nullptr) return problem;
    }
    return nullptr;
}
