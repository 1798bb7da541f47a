// Smallest real form of the loader until the full loader lands.
#include "tune/tune.h"

TuneHeader tuneHeader;
TuneInfo tuneInfo;
bool tuneReady;
char infoText[kInfoTextSize];
const char* tuneProblem;

TuneInfo* tune_LoadBytes(const uint8_t*, size_t) {
    tuneReady = false;
    tuneProblem = "loader not built yet";
    return nullptr;
}
TuneInfo* tune_Load(const char*) { return tune_LoadBytes(nullptr, 0); }
