/* SPDX-License-Identifier: MIT */
// The playback handle behind the ModuleRecord's entries.
#pragma once

#include <cstdint>

#include "plugin/velmo_plugin.h"

constexpr int kStagingFrames = 735;
constexpr uint32_t kStagingBytes = kStagingFrames * 4;  // 2940

struct PlayHandle {
    bool hasTune;  // false only while the handle is being opened
    int32_t songCount;
    int16_t staging[kStagingFrames * 2];
};

// The entries have exactly the ModuleRecord's signatures; a handle is a PlayHandle*.
VelmoHandle VELMO_CALL plugin_Open(const char* path, SoundFormat* format);
void VELMO_CALL plugin_Close(VelmoHandle handle);
uint32_t VELMO_CALL plugin_Render(VelmoHandle handle, void* buffer, uint32_t byteCount);
uint32_t VELMO_CALL plugin_SetPosition(VelmoHandle handle, uint32_t positionMs);
void plugin_SelectSong(PlayHandle* handle, int32_t song);
