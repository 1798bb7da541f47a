// SPDX-License-Identifier: MIT
// Players are independent values: the same calls give the same bytes, and
// what one player has played never reaches another.
#include <functional>
#include <string>
#include <vector>

#include "api_support.h"

TEST(ApiDeterminism, SameCallsGiveTheSameBytes) {
    const Bytes songs = songsTune();
    const Bytes stereo = stereoTune();
    const std::string demo = bundledTune("demo.qem");
    // Each step is made on both players in turn; renders are compared.
    const struct {
        const char* what;
        std::function<velmo_status(velmo_player*)> call;
        size_t frames;  // rendered after the call
    } steps[] = {
        {"open sweeps", nullptr, 44100},
        {"select song 2", [](velmo_player* p) { return velmo_select_song(p, 2); }, 22050},
        {"load demo.qem", [&](velmo_player* p) { return velmo_load_file(p, demo.c_str()); }, 44100},
        {"select song 1", [](velmo_player* p) { return velmo_select_song(p, 1); }, 30000},
        {"load stereo fastplay", [&](velmo_player* p) { return velmo_load_memory(p, stereo.data(), stereo.size()); },
         44100},
        {"load sweeps", [&](velmo_player* p) { return velmo_load_memory(p, songs.data(), songs.size()); }, 10000},
        {"select song 0", [](velmo_player* p) { return velmo_select_song(p, 0); }, 20000},
    };
    Player a = openBytes(songs);
    Player b = openBytes(songs);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.call) {
            ASSERT_EQ(s.call(a.get()), VELMO_OK);
            ASSERT_EQ(s.call(b.get()), VELMO_OK);
        }
        const Pcm fromA = renderFrames(a.get(), s.frames, 1000);
        const Pcm fromB = renderFrames(b.get(), s.frames, 1000);
        EXPECT_FALSE(isSilent(fromA));
        EXPECT_TRUE(fromA == fromB) << "first difference at frame " << firstDifference(fromA, fromB);
    }
}

TEST(ApiDeterminism, APlayerIsNotAffectedByAnother) {
    constexpr size_t kFrames = 5 * kFramesPerSecond;
    const std::string sweeps = writeTempTune("sweeps", songsTune());
    const std::string stereoFixture = writeTempTune("stereo-fastplay", stereoTune());
    const struct {
        std::string firstPath;  // played by the other player first
        int firstSong;
        std::string path;       // then opened by a new player
        int song;
    } pairs[] = {
        {bundledTune("demo.qem"), 1, bundledTune("stereo.qem"), 0},
        {stereoFixture, 0, bundledTune("demo.qem"), 0},
        {bundledTune("stereo.qem"), 0, bundledTune("demo.qem"), 1},
        {sweeps, 2, sweeps, 1},
    };
    int reloadsThatDiffer = 0;
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.firstPath + " song " + std::to_string(pair.firstSong) + ", then " + pair.path + " song " +
                     std::to_string(pair.song));
        // The tune from a process that has played nothing else.
        const Pcm fresh = runPcmTool({"api", pair.path, std::to_string(pair.song), std::to_string(kFrames), "735"});
        ASSERT_EQ(fresh.size(), 2 * kFrames);

        Player a = openPath(pair.firstPath);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(velmo_select_song(a.get(), pair.firstSong), VELMO_OK);
        renderFrames(a.get(), kFrames);

        Player b = openPath(pair.path);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(velmo_select_song(b.get(), pair.song), VELMO_OK);
        // A goes on playing while B renders, in turns.
        Pcm fromB(2 * kFrames);
        for (size_t done = 0; done < kFrames; done += 735) {
            renderFrames(a.get(), 735);
            ASSERT_EQ(velmo_render(b.get(), fromB.data() + 2 * done, 735), 735u);
        }
        EXPECT_TRUE(fromB == fresh) << "first difference at frame " << firstDifference(fromB, fresh);

        // The same tune loaded into A instead carries what A kept across the
        // load (filters, timer flags, RANDOM, the held level). Whether that
        // is heard depends on the tune; over the pairs it must be, or the
        // comparison above could not see a leak between players.
        ASSERT_EQ(velmo_load_file(a.get(), pair.path.c_str()), VELMO_OK);
        ASSERT_EQ(velmo_select_song(a.get(), pair.song), VELMO_OK);
        if (renderFrames(a.get(), kFrames) != fresh) ++reloadsThatDiffer;
    }
    EXPECT_GT(reloadsThatDiffer, 0) << "no reload into a played player differs from a new player";
}
