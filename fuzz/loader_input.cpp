// SPDX-License-Identifier: MIT
// The parser on arbitrary bytes. Both ways in, from memory and from a file,
// must make the same tune, and what they make must be well-formed. The tune is
// then placed into a powered-on machine and its default song started, as a
// player's load does, and the machine that leaves must be well-formed too.
#include <cstring>
#include <memory>

#include "fuzz_inputs.h"
#include "machine/machine.h"
#include "player/player.h"
#include "tune/tune.h"

namespace {

// A machine (about 70 KB and its sample ring) and a tune (about 130 KB) are
// made once and reused. The machine is powered on afresh for every input, and every parse
// starts its tune from a blank image.
struct Work {
    Machine machine;
    Tune fromBytes;
    Tune fromFile;
};

Work& work() {
    static const std::unique_ptr<Work> w = std::make_unique<Work>();
    return *w;
}

bool sameHeader(const TuneHeader& a, const TuneHeader& b) {
    return a.playerAddress == b.playerAddress && a.musicAddress == b.musicAddress &&
           a.initAddress == b.initAddress && a.playerType == b.playerType && a.fastplayLines == b.fastplayLines &&
           a.stereo == b.stereo;
}

bool headerNumber(int32_t v) { return v == -1 || (v >= 1 && v <= 65535); }

const char* checkTune(const Tune& t) {
    if (t.infoLength >= kInfoTextSize || t.infoText[t.infoLength] != '\0')
        return "information text is not terminated at its length";
    if (strlen(t.infoText) != t.infoLength) return "information text holds a zero byte before its length";
    const TuneHeader& h = t.header;
    if (!headerNumber(h.playerAddress) || !headerNumber(h.musicAddress) || !headerNumber(h.initAddress) ||
        !headerNumber(h.fastplayLines) || !headerNumber(t.info.songCount) || !headerNumber(t.info.defaultSong))
        return "a header number outside 1..65535 was accepted";
    const PlayerType type = h.playerType;
    if (type != -1 && type != kTypeB && type != kTypeC && type != kTypeD && type != kTypeS)
        return "player type outside b/c/d/s";
    switch (t.status) {
        case kTuneOk:
            if (type == -1) return "a tune without a player type parsed";
            break;
        case kTuneNoType:
            if (type != -1) return "a tune with a player type was refused for having none";
            break;
        case kTuneNotQem:
            // Nothing after a first line that is not "QEM" is read.
            if (h.playerAddress != -1 || h.musicAddress != -1 || h.initAddress != -1 || type != -1 ||
                h.fastplayLines != -1 || h.stereo || t.info.songCount != -1 || t.info.defaultSong != -1 ||
                t.infoLength != 0)
                return "a file that is not QEM left header values";
            break;
        default: return "a parse of bytes ended with a status other than ok, not QEM or no type";
    }
    return nullptr;
}

// The machine after machine_PlaceTune and the default song's start.
const char* checkMachine(const Machine& m, const Tune& t) {
    if (m.ring.step != (t.header.stereo ? 2u : 1u)) return "ring step does not follow STEREO";
    if (m.ring.readIndex >= kSampleRingSize || m.ring.writeIndex >= kSampleRingSize)
        return "ring index out of range";
    if (m.ring.readIndex != m.ring.writeIndex) return "a song start left samples in the ring";
    if (t.status != kTuneOk) {
        if (m.tune.ready) return "a tune that did not parse is ready";
        if (m.tune.problem != t.status) return "a tune that did not parse is not ready for another reason";
        return nullptr;
    }
    const TuneStatus startProblem = tune_StartProblem(t.header);
    if (m.tune.ready != (startProblem == kTuneOk)) return "readiness disagrees with the addresses the type needs";
    if (m.tune.problem != startProblem) return "the machine names another problem than the header has";
    return nullptr;
}

const char* compareTunes(const Tune& a, const Tune& b) {
    if (a.status != b.status) return "file and memory parses disagree on the status";
    if (!sameHeader(a.header, b.header)) return "file and memory parses disagree on the header";
    if (a.info.songCount != b.info.songCount || a.info.defaultSong != b.info.defaultSong)
        return "file and memory parses disagree on the song counts";
    if (a.infoLength != b.infoLength || memcmp(a.infoText, b.infoText, a.infoLength) != 0)
        return "file and memory parses disagree on the information text";
    if (memcmp(a.image, b.image, sizeof a.image) != 0) return "file and memory parses disagree on memory";
    return nullptr;
}

}  // namespace

const char* fuzz_LoaderInput(const uint8_t* data, size_t size) {
    Work& w = work();
    if (tune_Parse(w.fromBytes, data, size) == kTuneNoMemory) return nullptr;
    if (const char* problem = checkTune(w.fromBytes)) return problem;

    Machine& m = w.machine;
    machine_PowerOn(m);
    machine_PlaceTune(m, w.fromBytes);
    player_StartSong(m, w.fromBytes.info.defaultSong);
    if (const char* problem = checkMachine(m, w.fromBytes)) return problem;

    if (!fuzz_WriteScratch(0, data, size)) return nullptr;  // no room for the file: nothing to compare
    const TuneStatus fromFile = tune_ParseFile(w.fromFile, fuzz_ScratchPath(0));
    if (fromFile == kTuneNoMemory || fromFile == kTuneCannotOpen) return nullptr;
    return compareTunes(w.fromBytes, w.fromFile);
}
