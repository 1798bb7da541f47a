// SPDX-License-Identifier: MIT
// The module record that the host obtains through the library's one export.
#include "plugin/plugin.h"

static const char* const kExtensions[] = {".qem", nullptr};

static const ModuleRecord kModule = {
    100,
    0,
    "Velmo - Atari 8-bit QEM tunes on an emulated 6502 and POKEY",
    "VELMO.DLL",
    kExtensions,
    0,
    0,
    0,
    plugin_Open,
    0,
    plugin_Close,
    plugin_Render,
    plugin_SetPosition,
};

extern "C" VELMO_EXPORT const ModuleRecord* VELMO_CALL kmp_GetTestModule(void) { return &kModule; }
