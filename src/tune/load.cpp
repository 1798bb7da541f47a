// tune_Load: the reset of the whole machine, the reading of one QEM file into
// memory and the header records, and the start of its default song.
#include <cstdio>
#include <cstring>

#include "cpu/cpu.h"
#include "player/player.h"
#include "player/sample_ring.h"
#include "pokey/pokey.h"
#include "tune/tune_reader.h"

// Loads a tune straight into the global machine. Both entry points lower tuneReady first, then
// reset the machine, feed the bytes to one shared reader and let endReading judge the result; only
// there is tuneReady raised and the song started. A failure returns nullptr with the reason in
// tuneProblem. Reader, text buffer and machine are shared, so loads must not overlap.
TuneHeader tuneHeader;
TuneInfo tuneInfo = {-1, -1, infoText, 0};
bool tuneReady;
char infoText[kInfoTextSize];
const char* tuneProblem;

static InfoTextBuffer infoBuffer = {infoText, kInfoTextSize, 0};
static TuneReader reader;

static void resetMachine() {
    cpu_Reset();
    pokey_BuildTables(pokeyChips[0]);
    pokey_BuildTables(pokeyChips[1]);
    pokey_Reset(pokeyChips[0]);
    pokey_Reset(pokeyChips[1]);
    sampleRing.readIndex = 0;
    // The clearing has to come before the two $FF bytes below, or it would erase them.
    memset(machineMemory, 0, sizeof machineMemory);
    tune_InfoClear(infoBuffer);
    machineMemory[0x0000] = 0xFF;
    machineMemory[0xFEFF] = 0xFF;
    tuneHeader.stereo = false;
    sampleRing.step = 1;
    // -1 means absent; header numbers are 1 to 65535, so no line can produce it.
    tuneHeader.playerAddress = -1;
    tuneHeader.musicAddress = -1;
    tuneHeader.initAddress = -1;
    tuneHeader.playerType = -1;
    tuneHeader.fastplayLines = -1;
    tuneInfo.defaultSong = -1;
    tuneInfo.songCount = -1;
}

static void beginReading() {
    resetMachine();
    // Segments are written directly into machine memory, so a load that fails later leaves them
    // there.
    tune_ReaderStart(reader, tuneHeader, tuneInfo, infoBuffer, machineMemory);
}

// In both phases further bytes have no effect, so the file loop can stop early.
static bool readingDone() { return reader.phase == kReadStopped || reader.phase == kReadNotQem; }

static TuneInfo* endReading() {
    bool isQem = tune_ReaderFinish(reader);
    // A STEREO line makes the ring interleave two chips, whether or not the
    // tune goes on to load.
    sampleRing.step = tuneHeader.stereo ? 2 : 1;
    if (!isQem) {
        tuneProblem = "first line must be QEM";
        return nullptr;
    }
    if (tuneHeader.playerType == -1) {
        tuneProblem = "no usable TYPE line";
        return nullptr;
    }
    tuneReady = true;
    tuneInfo.infoText = infoText;
    tuneInfo.scanlineCount = 0;
    tuneProblem = nullptr;
    // Passes -1 when no DEFSONG line gave a number.
    player_StartSong(tuneInfo.defaultSong);
    return &tuneInfo;
}

TuneInfo* tune_LoadBytes(const uint8_t* data, size_t size) {
    tuneReady = false;
    beginReading();
    // Null data or size 0 leaves the reader at its first line, which endReading reports as not
    // QEM.
    tune_ReaderFeed(reader, data, size);
    return endReading();
}

TuneInfo* tune_Load(const char* path) {
    tuneReady = false;
    if (path == nullptr) {
        tuneProblem = "no file name";
        return nullptr;
    }
    // The reset precedes the opening, so a file that cannot be opened still clears the previous
    // tune; a null path does not.
    beginReading();
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        tuneProblem = "cannot open file";
        return nullptr;
    }
    static uint8_t chunk[1 << 16];
    size_t n;
    while (!readingDone() && (n = fread(chunk, 1, sizeof chunk, file)) > 0) tune_ReaderFeed(reader, chunk, n);
    fclose(file);
    return endReading();
}
