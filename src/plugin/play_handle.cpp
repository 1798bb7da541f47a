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

// Where a rendered part goes: into the host's block, or nowhere when the host
// passed no block and only wants the song to advance.
using PartCopy = void (*)(uint8_t*& out, const int16_t* staging, uint32_t bytes);

static void copyPart(uint8_t*& out, const int16_t* staging, uint32_t bytes) {
    memcpy(out, staging, bytes);
    out += bytes;
}
static void dropPart(uint8_t*&, const int16_t*, uint32_t) {}

uint32_t VELMO_CALL plugin_Render(VelmoHandle handle, void* buffer, uint32_t byteCount) {
    PlayHandle* h = static_cast<PlayHandle*>(handle);
    if (h == nullptr || byteCount == 0 || h->tune == nullptr) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    PartCopy copy = out != nullptr ? copyPart : dropPart;
    // Whole chunks, leaving a last part of 1 to 2940 bytes.
    uint32_t full = byteCount > kStagingBytes ? (byteCount - 1) / kStagingBytes : 0;
    for (uint32_t i = 0; i < full; ++i) {
        player_Render(h->staging, kStagingFrames);
        copy(out, h->staging, kStagingBytes);
    }
    // 1 to 3 bytes beyond the last whole frame come from whatever the staging
    // buffer holds there.
    uint32_t last = byteCount - full * kStagingBytes;
    player_Render(h->staging, static_cast<int32_t>(last / 4));
    copy(out, h->staging, last);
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
