// SPDX-License-Identifier: MIT
// Parsing: a file's bytes into a tune value, and the phrases of the results.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "tune/tune_reader.h"

namespace {

// The reader's line buffer and a piece of the file are large: they live on
// the heap for the length of one parse.
struct ParseWork {
    // Holds a pointer to info below, so both must stay in place until the parse ends. Handing over
    // the unique_ptr does not move them.
    TuneReader reader;
    InfoTextBuffer info;
    // Used only when reading from a path; tune_Parse feeds the caller's bytes directly.
    uint8_t chunk[1 << 16];
};

// Blanks the tune before allocating, so even a parse that runs out of memory leaves no values of
// an earlier tune. On success the status is still unset, and every path of the callers must set
// it.
std::unique_ptr<ParseWork> beginParse(Tune& tune) {
    std::memset(tune.image, 0, sizeof tune.image);
    tune.image[0x0000] = 0xFF;
    tune.image[0xFEFF] = 0xFF;
    tune.header = {-1, -1, -1, -1, -1, false};
    tune.info = {-1, -1};
    tune.infoLength = 0;
    tune.infoText[0] = '\0';
    tune.times.count = 0;
    tune.headerCutAt = -1;
    // Header lines only ever set bits here, so old ones would survive without this.
    std::memset(tune.infoLineStarts, 0, sizeof tune.infoLineStarts);
    std::unique_ptr<ParseWork> work(new (std::nothrow) ParseWork);
    if (!work) {
        tune.status = kTuneNoMemory;
        return nullptr;
    }
    work->info = {tune.infoText, kInfoTextSize, 0, tune.infoLineStarts};
    tune_ReaderStart(work->reader, tune.header, tune.info, work->info, tune.image);
    // Must follow tune_ReaderStart, which sets times to null.
    work->reader.times = &tune.times;
    return work;
}

TuneStatus endParse(Tune& tune, ParseWork& work) {
    const bool isQem = tune_ReaderFinish(work.reader);
    // The text is already in the tune, but its length lives in the work block, which is freed when
    // the parse returns.
    tune.infoLength = work.info.length;
    tune.headerCutAt = work.reader.stoppedAt;
    if (!isQem) return tune.status = kTuneNotQem;
    // A missing type is reported only after everything was read, so the tune keeps its other
    // values, text and image.
    if (tune.header.playerType == -1) return tune.status = kTuneNoType;
    return tune.status = kTuneOk;
}

bool readingDone(const TuneReader& reader) {
    return reader.phase == kReadStopped || reader.phase == kReadNotQem;
}

// Relies on the enum order: for type C with PLAYER but no MUSIC, missingFirst is kTuneCNeedsPlayer
// and adding 1 gives kTuneCNeedsMusic. Reordering the statuses would change the answers.
TuneStatus requireAddresses(int32_t first, int32_t second, TuneStatus missingFirst) {
    if (first != -1 && second != -1) return kTuneOk;
    // The three results of a type stand in the order first, second, both.
    if (first == -1) return second == -1 ? TuneStatus(missingFirst + 2) : missingFirst;
    return TuneStatus(missingFirst + 1);
}

}  // namespace

TuneStatus tune_Parse(Tune& tune, const uint8_t* data, size_t size) {
    std::unique_ptr<ParseWork> work = beginParse(tune);
    if (!work) return tune.status;
    // Null data is ignored by the feed, so the result is kTuneNotQem.
    tune_ReaderFeed(work->reader, data, size);
    return endParse(tune, *work);
}

TuneStatus tune_ParseFile(Tune& tune, const char* path) {
    std::unique_ptr<ParseWork> work = beginParse(tune);
    if (!work) return tune.status;
    // Checked after beginParse, so a null path also yields a blank tune, and lack of memory is
    // reported first.
    if (path == nullptr) return tune.status = kTuneNoFileName;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return tune.status = kTuneCannotOpen;
    size_t n;
    // The reader keeps its state between pieces, so a line or segment may cross a chunk boundary:
    // 100000 bytes arrive as 65536 and then 34464.
    while (!readingDone(work->reader) && (n = std::fread(work->chunk, 1, sizeof work->chunk, file)) > 0)
        tune_ReaderFeed(work->reader, work->chunk, n);
    std::fclose(file);
    return endParse(tune, *work);
}

// Parsing does not call this, so a tune with status kTuneOk may still lack an address. The two
// addresses must be passed in the order of the type's statuses, first and second.
TuneStatus tune_StartProblem(const TuneHeader& h) {
    switch (h.playerType) {
        case kTypeB: return requireAddresses(h.initAddress, h.playerAddress, kTuneBNeedsInit);
        case kTypeC: return requireAddresses(h.playerAddress, h.musicAddress, kTuneCNeedsPlayer);
        case kTypeD: return requireAddresses(h.initAddress, h.playerAddress, kTuneDNeedsInit);
        case kTypeS: return requireAddresses(h.initAddress, h.playerAddress, kTuneSNeedsInit);
        // Covers -1, the type of a header without a usable TYPE line.
        default: return kTuneNoType;
    }
}

const char* tune_StatusText(TuneStatus status) {
    switch (status) {
        case kTuneOk: return "ok";
        case kTuneNoMemory: return "out of memory";
        case kTuneNoFileName: return "no file name";
        case kTuneCannotOpen: return "cannot open file";
        case kTuneNotQem: return "first line must be QEM";
        case kTuneNoType: return "no usable TYPE line";
        case kTuneBNeedsInit: return "TYPE B needs INIT";
        case kTuneBNeedsPlayer: return "TYPE B needs PLAYER";
        case kTuneBNeedsBoth: return "TYPE B needs INIT and PLAYER";
        case kTuneCNeedsPlayer: return "TYPE C needs PLAYER";
        case kTuneCNeedsMusic: return "TYPE C needs MUSIC";
        case kTuneCNeedsBoth: return "TYPE C needs PLAYER and MUSIC";
        case kTuneDNeedsInit: return "TYPE D needs INIT";
        case kTuneDNeedsPlayer: return "TYPE D needs PLAYER";
        case kTuneDNeedsBoth: return "TYPE D needs INIT and PLAYER";
        case kTuneSNeedsInit: return "TYPE S needs INIT";
        case kTuneSNeedsPlayer: return "TYPE S needs PLAYER";
        case kTuneSNeedsBoth: return "TYPE S needs INIT and PLAYER";
    }
    // Reached only by a value outside the enum. With no default in the switch, a compiler that
    // checks enum switches can point out a new status that has no phrase.
    return "unknown status";
}
