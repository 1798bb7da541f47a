// SPDX-License-Identifier: MIT
// The scratch tune files through which the drivers reach the path-taking
// entries (tune_ParseFile, plugin_Open), one set per process so that parallel
// fuzzing workers never share one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_inputs.h"

namespace {

constexpr int kScratchFiles = 2;
char scratchPaths[kScratchFiles][64];

void removeScratch() {
    for (const char* path : scratchPaths) unlink(path);
}

}  // namespace

const char* fuzz_ScratchPath(int which) {
    if (scratchPaths[0][0] == 0) {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        for (int i = 0; i < kScratchFiles; ++i)
            snprintf(scratchPaths[i], sizeof scratchPaths[i], "%s/velmo-fuzz-%d-%d.qem", dir,
                     static_cast<int>(getpid()), i);
        atexit(removeScratch);
    }
    return scratchPaths[which & 1];
}

bool fuzz_WriteScratch(int which, const void* data, size_t size) {
    FILE* file = fopen(fuzz_ScratchPath(which), "wb");
    if (file == nullptr) return false;
    const bool whole = size == 0 || fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && whole;
}
