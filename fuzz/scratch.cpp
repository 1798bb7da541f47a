// The scratch tune file through which the drivers reach the path-taking
// entries (tune_Load, plugin_Open). One file per process, so that parallel
// fuzzing workers never share one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cpu/cpu.h"
#include "fuzz_inputs.h"
#include "pokey/pokey.h"

namespace {

char scratchPath[64];

void removeScratch() { unlink(scratchPath); }

}  // namespace

const char* fuzz_ScratchPath() {
    if (scratchPath[0] == 0) {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        snprintf(scratchPath, sizeof scratchPath, "%s/velmo-fuzz-%d.qem", dir, static_cast<int>(getpid()));
        atexit(removeScratch);
    }
    return scratchPath;
}

bool fuzz_WriteScratch(const void* data, size_t size) {
    FILE* file = fopen(fuzz_ScratchPath(), "wb");
    if (file == nullptr) return false;
    const bool whole = size == 0 || fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && whole;
}

void fuzz_ResetCarriedState() {
    pokeyRandomState = 1;
    vcountValue = 0;
}
