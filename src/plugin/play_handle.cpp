// The playback handle: open, close, render in staging-buffer chunks, and the
// one-song-per-second time line.
#include <cstring>
#include <new>

#include "player/player.h"
#include "plugin/plugin.h"

VelmoHandle VELMO_CALL plugin_Open(const char* path, SoundFormat* format) {
    if (format == nullptr) return nullptr;
    PlayHandle* handle = new (std::nothrow) PlayHandle{};  // staging zero-filled
    if (handle == nullptr) return nullptr;
    handle->tune = tune_Load(path);
    if (handle->tune == nullptr) {
        delete handle;
        return nullptr;
    }
    handle->songCount = handle->tune->songCount < 1 ? 1 : handle->tune->songCount;
    format->sampleRate = 44100;
    format->channels = 2;
    format->bitsPerSample = 16;
    format->lengthMs = static_cast<uint32_t>(handle->songCount) * 1000u;
    format->word4 = 1;
    format->word5 = 10584;
    format->word6 = 1;
    format->word7 = 1;
    // Song 0 plays after every open; the default song's start inside the load
    // has already run and its effects stay.
    plugin_SelectSong(handle, 0);
    return handle;
}

void VELMO_CALL plugin_Close(VelmoHandle handle) {
    PlayHandle* h = static_cast<PlayHandle*>(handle);
    if (h == nullptr) return;
    h->tune = nullptr;
    delete h;
}

uint32_t VELMO_CALL plugin_Render(VelmoHandle handle, void* buffer, uint32_t byteCount) {
    PlayHandle* h = static_cast<PlayHandle*>(handle);
    if (h == nullptr || byteCount == 0 || h->tune == nullptr) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t remaining = byteCount;
    if (remaining > kStagingBytes) {
        // Whole chunks, leaving a last part of 1 to 2940 bytes.
        for (uint32_t full = (remaining - 1) / kStagingBytes; full > 0; --full) {
            player_Render(h->staging, kStagingFrames);
            if (out != nullptr) {
                memcpy(out, h->staging, kStagingBytes);
                out += kStagingBytes;
            }
            remaining -= kStagingBytes;
        }
    }
    // 1 to 3 bytes beyond the last whole frame come from whatever the staging
    // buffer holds there.
    player_Render(h->staging, static_cast<int32_t>(remaining / 4));
    if (out != nullptr) memcpy(out, h->staging, remaining);
    return byteCount;
}

uint32_t VELMO_CALL plugin_SetPosition(VelmoHandle handle, uint32_t positionMs) {
    PlayHandle* h = static_cast<PlayHandle*>(handle);
    if (h == nullptr) return 0;
    // At most 4294967: always a valid signed song number. Positions beyond
    // the time line are ignored by the song selection.
    plugin_SelectSong(h, static_cast<int32_t>(positionMs / 1000u));
    return 0;
}

void plugin_SelectSong(PlayHandle* handle, int32_t song) {
    if (handle == nullptr || handle->tune == nullptr) return;
    if (song < 0 || song >= handle->songCount) return;
    handle->currentSong = song;
    player_StartSong(song);
}
