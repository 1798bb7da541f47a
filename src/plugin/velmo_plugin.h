/* SPDX-License-Identifier: MIT */
// The binary interface between a host media player and the Velmo plug-in.
// A host includes this header, loads velmo.dll (or velmo.so), looks up
// kmp_GetTestModule and drives playback through the returned ModuleRecord.
#ifndef VELMO_PLUGIN_H
#define VELMO_PLUGIN_H

#include <stdint.h>

#if defined(_WIN32)
#define VELMO_CALL __stdcall
#define VELMO_EXPORT __declspec(dllexport)
#else
#define VELMO_CALL
#define VELMO_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Filled by the plug-in when a file opens; 8 words of 32 bits on every platform.
typedef struct SoundFormat {
    uint32_t sampleRate;     // 44100
    uint32_t channels;       // 2
    uint32_t bitsPerSample;  // 16
    uint32_t lengthMs;       // songs x 1000: one second of the time line per song
    uint32_t word4;          // 1
    uint32_t word5;          // 10584
    uint32_t word6;          // 1
    uint32_t word7;          // 1
} SoundFormat;

typedef void* VelmoHandle;

typedef VelmoHandle(VELMO_CALL* VelmoOpenEntry)(const char* path, SoundFormat* format);
typedef void(VELMO_CALL* VelmoCloseEntry)(VelmoHandle handle);
typedef uint32_t(VELMO_CALL* VelmoRenderEntry)(VelmoHandle handle, void* buffer, uint32_t byteCount);
typedef uint32_t(VELMO_CALL* VelmoSetPositionEntry)(VelmoHandle handle, uint32_t positionMs);

// 13 pointer-sized words, constant for the life of the library.
typedef struct ModuleRecord {
    uintptr_t version;                // 100
    uintptr_t word1;                  // 0
    const char* creditText;           // one-line credit
    const char* moduleName;           // "VELMO.DLL"
    const char* const* extensions;    // { ".qem", null }
    uintptr_t word5;                  // 0
    uintptr_t word6;                  // 0
    uintptr_t word7;                  // 0
    VelmoOpenEntry open;
    uintptr_t word9;                  // 0
    VelmoCloseEntry close;
    VelmoRenderEntry render;
    VelmoSetPositionEntry setPosition;
} ModuleRecord;

typedef const ModuleRecord*(VELMO_CALL* VelmoGetModuleEntry)(void);

VELMO_EXPORT const ModuleRecord* VELMO_CALL kmp_GetTestModule(void);

#ifdef __cplusplus
}
static_assert(sizeof(ModuleRecord) == 13 * sizeof(void*), "ModuleRecord is 13 pointer-sized words");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ModuleRecord) == 13 * 4, "ModuleRecord is 52 bytes on 32-bit Windows");
#elif defined(__x86_64__)
static_assert(sizeof(ModuleRecord) == 13 * 8, "ModuleRecord is 104 bytes on 64-bit Linux");
#endif
static_assert(sizeof(SoundFormat) == 8 * 4, "SoundFormat is 8 words of 32 bits");
#endif

#endif
