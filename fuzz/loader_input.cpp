// The loader on arbitrary bytes. Both ways in, from memory and from a file,
// must agree on everything the load leaves behind, and what they leave must
// be well-formed.
#include <cstring>

#include "cpu/cpu.h"
#include "fuzz_inputs.h"
#include "player/sample_ring.h"
#include "pokey/pokey.h"
#include "tune/tune.h"

namespace {

// Everything a load (and the song start inside it) leaves behind.
struct LoadResult {
    bool loaded;
    bool ready;
    TuneHeader header;
    TuneInfo info;
    CpuState cpu;
    uint32_t ringRead, ringWrite, ringStep;
    uint8_t memory[65536];
    char text[kInfoTextSize];
};

LoadResult fromBytes, fromFile;

void capture(LoadResult& r, TuneInfo* info) {
    r.loaded = info != nullptr;
    r.ready = tuneReady;
    r.header = tuneHeader;
    r.info = tuneInfo;
    r.cpu = cpuState;
    r.ringRead = sampleRing.readIndex;
    r.ringWrite = sampleRing.writeIndex;
    r.ringStep = sampleRing.step;
    memcpy(r.memory, machineMemory, sizeof r.memory);
    memcpy(r.text, infoText, sizeof r.text);
}

bool sameHeader(const TuneHeader& a, const TuneHeader& b) {
    return a.playerAddress == b.playerAddress && a.musicAddress == b.musicAddress &&
           a.initAddress == b.initAddress && a.playerType == b.playerType && a.fastplayLines == b.fastplayLines &&
           a.stereo == b.stereo;
}

bool sameCpu(const CpuState& a, const CpuState& b) {
    return a.A == b.A && a.X == b.X && a.Y == b.Y && a.S == b.S && a.PC == b.PC && a.nSource == b.nSource &&
           a.zSource == b.zSource && a.flagV == b.flagV && a.flagB == b.flagB && a.flagD == b.flagD &&
           a.flagI == b.flagI && a.flagC == b.flagC;
}

bool headerNumber(int32_t v) { return v == -1 || (v >= 1 && v <= 65535); }

const char* checkWellFormed(const LoadResult& r) {
    if (memchr(r.text, 0, sizeof r.text) == nullptr) return "information text is not terminated";
    const TuneHeader& h = r.header;
    if (!headerNumber(h.playerAddress) || !headerNumber(h.musicAddress) || !headerNumber(h.initAddress) ||
        !headerNumber(h.fastplayLines) || !headerNumber(r.info.songCount) || !headerNumber(r.info.defaultSong))
        return "a header number outside 1..65535 was accepted";
    const PlayerType t = h.playerType;
    if (t != -1 && t != kTypeB && t != kTypeC && t != kTypeD && t != kTypeS) return "player type outside b/c/d/s";
    if (r.ringStep != (h.stereo ? 2u : 1u)) return "ring step does not follow STEREO";
    if (r.loaded) {
        if (t == -1) return "a tune without a player type loaded";
        if (r.info.infoText != infoText) return "TuneInfo does not point at the information text";
    } else {
        if (r.ready) return "a failed load left the tune ready";
    }
    if ((r.ringRead >= kSampleRingSize || r.ringWrite >= kSampleRingSize))
        return "ring index out of range";
    return nullptr;
}

}  // namespace

const char* fuzz_LoaderInput(const uint8_t* data, size_t size) {
    fuzz_ResetCarriedState();
    TuneInfo* info = tune_LoadBytes(data, size);
    if (info != nullptr && info != &tuneInfo) return "tune_LoadBytes returned a foreign pointer";
    capture(fromBytes, info);
    if (const char* problem = checkWellFormed(fromBytes)) return problem;

    if (!fuzz_WriteScratch(0, data, size)) return nullptr;  // no room for the file: nothing to compare
    fuzz_ResetCarriedState();
    info = tune_Load(fuzz_ScratchPath(0));
    if (info != nullptr && info != &tuneInfo) return "tune_Load returned a foreign pointer";
    capture(fromFile, info);

    if (fromBytes.loaded != fromFile.loaded) return "file and memory loads disagree on success";
    if (fromBytes.ready != fromFile.ready) return "file and memory loads disagree on readiness";
    if (!sameHeader(fromBytes.header, fromFile.header)) return "file and memory loads disagree on the header";
    if (fromBytes.info.songCount != fromFile.info.songCount ||
        fromBytes.info.defaultSong != fromFile.info.defaultSong ||
        fromBytes.info.scanlineCount != fromFile.info.scanlineCount)
        return "file and memory loads disagree on the TuneInfo";
    if (strcmp(fromBytes.text, fromFile.text) != 0) return "file and memory loads disagree on the information text";
    if (memcmp(fromBytes.memory, fromFile.memory, sizeof fromBytes.memory) != 0)
        return "file and memory loads disagree on memory";
    if (!sameCpu(fromBytes.cpu, fromFile.cpu)) return "file and memory loads disagree on the processor";
    if (fromBytes.ringRead != fromFile.ringRead || fromBytes.ringWrite != fromFile.ringWrite)
        return "file and memory loads disagree on the ring";
    return nullptr;
}
