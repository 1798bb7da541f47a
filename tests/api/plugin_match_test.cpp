// SPDX-License-Identifier: MIT
// The API renders what the plug-in renders: the plug-in runs in a fresh
// process (api_pcm_tool loads velmo.so with dlopen and drives its
// ModuleRecord), the API in this one. And the API's bytes do not depend on how
// a render is cut into calls.
#include <string>
#include <vector>

#include "api_support.h"

namespace {

struct TuneSong {
    std::string name;
    std::string path;
    int song;
};

std::vector<TuneSong> tuneSongs() {
    const std::string songs = writeTempTune("sweeps", songsTune());
    const std::string stereo = writeTempTune("stereo-fastplay", stereoTune());
    // Song starts that show what started before them: the plug-in's seeks
    // start songs on its shared machine as it stands.
    const std::string counting = writeTempTune("counting", countingTune());
    return {
        {"demo.qem song 0", bundledTune("demo.qem"), 0},
        {"demo.qem song 1", bundledTune("demo.qem"), 1},
        {"stereo.qem", bundledTune("stereo.qem"), 0},
        {"sweeps song 0", songs, 0},
        {"sweeps song 1", songs, 1},
        {"sweeps song 2", songs, 2},
        {"stereo fastplay", stereo, 0},
        {"counting song 0", counting, 0},
        {"counting song 1", counting, 1},
    };
}

// Renders of the API for a block of the plug-in's bytes: `frames` frames
// after velmo_open_file and velmo_select_song_in_place, the plug-in's song
// start, in calls of `block` frames.
Pcm apiRender(const TuneSong& t, size_t frames, size_t block) {
    Player p = openPath(t.path);
    if (!p) return {};
    EXPECT_EQ(velmo_select_song_in_place(p.get(), t.song), VELMO_OK);
    return renderFrames(p.get(), frames, block);
}

}  // namespace

TEST(ApiPlugin, RenderEqualsThePluginsPcm) {
    constexpr size_t kFrames = 10 * kFramesPerSecond;
    // Plug-in blocks of 2940 * k bytes against API calls of 735 * k frames,
    // and a block that is no whole number of the plug-in's chunks.
    const struct {
        size_t blockBytes, blockFrames;
    } blocks[] = {{2940, 735}, {2940 * 4, 735 * 4}, {2940 * 15, 735 * 15}, {4000, 1000}};
    for (const auto& t : tuneSongs()) {
        for (const auto& b : blocks) {
            SCOPED_TRACE(t.name + ", blocks of " + std::to_string(b.blockBytes) + " bytes");
            const Pcm plugin = runPcmTool({"plugin", VELMO_PLUGIN_PATH, t.path, std::to_string(t.song),
                                           std::to_string(4 * kFrames), std::to_string(b.blockBytes)});
            const Pcm api = apiRender(t, kFrames, b.blockFrames);
            ASSERT_EQ(plugin.size(), 2 * kFrames);
            ASSERT_EQ(api.size(), 2 * kFrames);
            EXPECT_FALSE(isSilent(api));
            EXPECT_TRUE(api == plugin) << "first difference at frame " << firstDifference(api, plugin);
        }
    }
}

TEST(ApiPlugin, RenderDoesNotDependOnTheBlockSize) {
    constexpr size_t kFrames = 3 * kFramesPerSecond;
    const size_t blocks[] = {1, 100, 735, 4096};
    for (const auto& t : tuneSongs()) {
        SCOPED_TRACE(t.name);
        const Pcm whole = apiRender(t, kFrames, kFrames);
        ASSERT_EQ(whole.size(), 2 * kFrames);
        for (size_t block : blocks) {
            const Pcm got = apiRender(t, kFrames, block);
            EXPECT_TRUE(got == whole) << "blocks of " << block << ": first difference at frame "
                                      << firstDifference(got, whole);
        }
        // Calls of changing sizes, around the 735-frame parts.
        Player p = openPath(t.path);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(velmo_select_song_in_place(p.get(), t.song), VELMO_OK);
        Pcm mixed(2 * kFrames);
        const size_t pattern[] = {1, 734, 736, 2, 4096, 735, 1470, 3};
        for (size_t done = 0, i = 0; done < kFrames; ++i) {
            const size_t n = std::min(pattern[i % std::size(pattern)], kFrames - done);
            ASSERT_EQ(velmo_render(p.get(), mixed.data() + 2 * done, n), n);
            done += n;
        }
        EXPECT_TRUE(mixed == whole) << "mixed blocks: first difference at frame " << firstDifference(mixed, whole);
    }
}
