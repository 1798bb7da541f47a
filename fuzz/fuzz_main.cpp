// SPDX-License-Identifier: MIT
// libFuzzer entry of one target; the build names its driver in VELMO_FUZZ_DRIVER.
// An insane result aborts with the driver's description, so that libFuzzer
// keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* problem = VELMO_FUZZ_DRIVER(data, size)) {
        fprintf(stderr, "velmo fuzzing: %s\n", problem);
        abort();
    }
    return 0;
}
