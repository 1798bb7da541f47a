/* SPDX-License-Identifier: MIT */
/*
 * plugin_pcm: the plug-in's PCM for one tune, as a host gets it, on standard
 * output. Loads the plug-in module with dlopen, takes its ModuleRecord from
 * kmp_GetTestModule, opens the tune, seeks to second SONG when a song is
 * given (the host's time line has one song per second), and renders SECONDS
 * seconds in blocks of one second (176400 bytes), the block size the
 * examples use for velmo_render.
 *
 *   plugin_pcm PLUGIN TUNE SECONDS [SONG]
 *
 * Exit status 0 on success, 1 when any call fails.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "plugin/velmo_plugin.h"

enum { BLOCK_BYTES = 44100 * 4 };

int main(int argc, char **argv)
{
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: %s PLUGIN TUNE SECONDS [SONG]\n", argv[0]);
        return 1;
    }
    int seconds = atoi(argv[3]);
    if (seconds <= 0) {
        fprintf(stderr, "plugin_pcm: bad SECONDS %s\n", argv[3]);
        return 1;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "plugin_pcm: %s\n", dlerror());
        return 1;
    }
    VelmoGetModuleEntry get_module = (VelmoGetModuleEntry)dlsym(lib, "kmp_GetTestModule");
    const ModuleRecord *module = get_module ? get_module() : NULL;
    if (module == NULL || module->open == NULL || module->render == NULL ||
        module->setPosition == NULL || module->close == NULL) {
        fprintf(stderr, "plugin_pcm: %s has no usable kmp_GetTestModule\n", argv[1]);
        return 1;
    }

    SoundFormat format;
    VelmoHandle handle = module->open(argv[2], &format);
    if (handle == NULL) {
        fprintf(stderr, "plugin_pcm: the plug-in cannot open %s\n", argv[2]);
        return 1;
    }
    int status = 0;
    if (argc == 5) {
        unsigned long song = strtoul(argv[4], NULL, 10);
        if (song >= format.lengthMs / 1000u) {
            fprintf(stderr, "plugin_pcm: %s has %u songs, no song %lu\n", argv[2], format.lengthMs / 1000u, song);
            status = 1;
        } else if (module->setPosition(handle, (uint32_t)(song * 1000u)) != 0) {
            fprintf(stderr, "plugin_pcm: setPosition failed\n");
            status = 1;
        }
    }
    static unsigned char block[BLOCK_BYTES];
    for (int i = 0; i < seconds && status == 0; ++i) {
        uint32_t got = module->render(handle, block, BLOCK_BYTES);
        if (got != BLOCK_BYTES) {
            fprintf(stderr, "plugin_pcm: render returned %u of %u bytes\n", got, (unsigned)BLOCK_BYTES);
            status = 1;
        } else if (fwrite(block, 1, BLOCK_BYTES, stdout) != BLOCK_BYTES) {
            fprintf(stderr, "plugin_pcm: cannot write the PCM\n");
            status = 1;
        }
    }
    module->close(handle);
    if (fflush(stdout) != 0) status = 1;
    return status;
}
