// SPDX-License-Identifier: MIT
// pcm_tool: one tune's PCM on standard output, from a process that has done
// nothing else, so that no earlier load in the same process can touch it.
//
//   pcm_tool plugin PLUGIN TUNE SONG BYTES BLOCK_BYTES
//     loads the plug-in module with dlopen, opens the tune through its
//     ModuleRecord, seeks to song SONG (position SONG * 1000 ms) and renders
//     BYTES bytes in blocks of BLOCK_BYTES (the last block may be shorter).
//   pcm_tool api TUNE SONG FRAMES BLOCK_FRAMES
//     velmo_open_file, velmo_select_song(SONG) and velmo_render of FRAMES
//     frames in calls of BLOCK_FRAMES.
//
// Exit status 0 on success, 1 when any step fails.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin/velmo_plugin.h"
#include "velmo/velmo.h"

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "pcm_tool: %s\n", what.c_str());
    return 1;
}

bool writeAll(const void* data, size_t bytes) { return std::fwrite(data, 1, bytes, stdout) == bytes; }

int viaPlugin(const char* library, const char* tune, unsigned song, unsigned long bytes, unsigned long block) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(dlerror());
    auto entry = reinterpret_cast<VelmoGetModuleEntry>(dlsym(handle, "kmp_GetTestModule"));
    const ModuleRecord* module = entry ? entry() : nullptr;
    if (module == nullptr) return fail("no kmp_GetTestModule");
    SoundFormat format{};
    VelmoHandle h = module->open(tune, &format);
    if (h == nullptr) return fail(std::string("the plug-in cannot open ") + tune);
    module->setPosition(h, song * 1000u);
    std::vector<unsigned char> buffer(block);
    for (unsigned long done = 0; done < bytes;) {
        const uint32_t n = static_cast<uint32_t>(std::min(block, bytes - done));
        if (module->render(h, buffer.data(), n) != n) return fail("short render");
        if (!writeAll(buffer.data(), n)) return fail("cannot write");
        done += n;
    }
    module->close(h);
    return 0;
}

int viaApi(const char* tune, int song, unsigned long frames, unsigned long block) {
    velmo_status status;
    velmo_player* p = velmo_open_file(tune, &status);
    if (p == nullptr) return fail(std::string(tune) + ": " + velmo_status_text(status));
    status = velmo_select_song(p, song);
    if (status != VELMO_OK) return fail(velmo_status_text(status));
    std::vector<int16_t> buffer(2 * block);
    for (unsigned long done = 0; done < frames;) {
        const size_t n = std::min(block, frames - done);
        if (velmo_render(p, buffer.data(), n) != n) return fail("short render");
        if (!writeAll(buffer.data(), 4 * n)) return fail("cannot write");
        done += n;
    }
    velmo_close(p);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "plugin" && argc == 7) {
        const unsigned long block = std::strtoul(argv[6], nullptr, 10);
        if (block == 0) return fail("bad block size");
        return viaPlugin(argv[2], argv[3], static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)),
                         std::strtoul(argv[5], nullptr, 10), block);
    }
    if (mode == "api" && argc == 6) {
        const unsigned long block = std::strtoul(argv[5], nullptr, 10);
        if (block == 0) return fail("bad block size");
        return viaApi(argv[2], std::atoi(argv[3]), std::strtoul(argv[4], nullptr, 10), block);
    }
    std::fprintf(stderr,
                 "usage: pcm_tool plugin PLUGIN TUNE SONG BYTES BLOCK_BYTES\n"
                 "       pcm_tool api TUNE SONG FRAMES BLOCK_FRAMES\n");
    return 2;
}
