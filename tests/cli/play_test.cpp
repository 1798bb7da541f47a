// velmo play through SDL's disk driver: what reaches the "sound card" is what render writes.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_support.h"

namespace {

size_t firstSound(const std::vector<int16_t>& s) {
    auto it = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    return static_cast<size_t>(it - s.begin()) & ~size_t(1);  // whole frames
}

TEST(CliPlay, DiskDriverReceivesTheRenderedSong) {
    TempDir dir;
    RunResult played = runVelmo({"play", fixture("beeps.qem"), "--song", "3", "--length", "1"},
                                {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir / "card.raw"}});
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.err.find("velmo:"), std::string::npos) << played.err;
    RunResult rendered = runVelmo({"render", fixture("beeps.qem"), "--song", "3", "--length", "1", "-o", "-"});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    std::vector<int16_t> card = bytesToSamples(readFile(dir / "card.raw"));
    std::vector<int16_t> song = bytesToSamples(rendered.out);
    ASSERT_TRUE(anyNonZero(song));
    // The device plays silence while it waits for the first block and after the
    // last, so line the two up on the first sound.
    size_t a = firstSound(card), b = firstSound(song);
    ASSERT_GE(card.size() - a, song.size() - b) << "the whole song reached the device";
    EXPECT_TRUE(std::equal(song.begin() + b, song.end(), card.begin() + a));
}

}  // namespace
