// SPDX-License-Identifier: MIT
// The playback handle: open, close, render in staging-buffer chunks, and the
// one-song-per-second time line.
//
// Every handle plays the plug-in's one shared player: the host plays one file
// at a time, and an open loads into the same machine, so that what a machine
// keeps across a load (its filters, timer flag, noise generator) carries from
// one file to the next as the host expects. A second open reloads the shared
// player whether it succeeds or not, and a handle still open then plays what
// that load left.
#include <cstring>
#include <memory>
#include <new>

#include "plugin/plugin.h"
#include "velmo/velmo.h"

namespace {

// The plug-in's one machine, made at the first open and kept for the life of
// the library; closed when the library is unloaded.
struct ClosePlayer {
    void operator()(velmo_player* player) const { velmo_close(player); }
};
std::unique_ptr<velmo_player, ClosePlayer> sharedPlayer;

}  // namespace

VelmoHandle VELMO_CALL plugin_Open(const char* path, SoundFormat* format) {
    if (format == nullptr) return nullptr;
    PlayHandle* handle = new (std::nothrow) PlayHandle{};  // staging zero-filled
    if (handle == nullptr) return nullptr;
    if (sharedPlayer == nullptr) sharedPlayer.reset(velmo_create());
    if (sharedPlayer == nullptr) {
        delete handle;
        return nullptr;
    }
    // The load starts the default song and then song 0, the song that plays
    // after every open. A tune that loads but cannot start still opens; it
    // renders nothing.
    velmo_load_file(sharedPlayer.get(), path);
    const velmo_info* info = velmo_get_info(sharedPlayer.get());
    if (info == nullptr) {
        delete handle;
        return nullptr;
    }
    handle->hasTune = true;
    handle->songCount = info->songs;
    format->sampleRate = 44100;
    format->channels = 2;
    format->bitsPerSample = 16;
    format->lengthMs = static_cast<uint32_t>(handle->songCount) * 1000u;
    format->word4 = 1;
    format->word5 = 10584;
    format->word6 = 1;
    format->word7 = 1;
    return handle;
}

void VELMO_CALL plugin_Close(VelmoHandle handle) {
    PlayHandle* h = static_cast<PlayHandle*>(handle);
    if (h == nullptr) return;
    h->hasTune = false;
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
    if (h == nullptr || byteCount == 0 || !h->hasTune) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    PartCopy copy = out != nullptr ? copyPart : dropPart;
    // Whole chunks, leaving a last part of 1 to 2940 bytes. A player that
    // cannot play leaves the staging buffer as it was.
    uint32_t full = byteCount > kStagingBytes ? (byteCount - 1) / kStagingBytes : 0;
    for (uint32_t i = 0; i < full; ++i) {
        velmo_render(sharedPlayer.get(), h->staging, kStagingFrames);
        copy(out, h->staging, kStagingBytes);
    }
    // 1 to 3 bytes beyond the last whole frame come from whatever the staging
    // buffer holds there.
    uint32_t last = byteCount - full * kStagingBytes;
    velmo_render(sharedPlayer.get(), h->staging, last / 4);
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
    if (handle == nullptr || !handle->hasTune) return;
    if (song < 0 || song >= handle->songCount) return;
    // On the shared machine as it stands: what played before carries over.
    velmo_select_song_in_place(sharedPlayer.get(), song);
}
