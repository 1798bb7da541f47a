// Machines on the heap with a test tune placed and a song started, for the
// tests below the C interface.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <cstring>

#include "machine/machine.h"
#include "machine/snapshot.h"
#include "player/player.h"
#include "time_support.h"
#include "tune/tune.h"

// Places the tune and starts its default song, song 0 and then `song`, as a
// player's open and velmo_select_song do.
inline std::unique_ptr<Machine> machineFor(const std::string& path, int song) {
    const Bytes bytes = readBytes(path);
    auto tune = std::make_unique<Tune>();
    EXPECT_EQ(tune_Parse(*tune, bytes.data(), bytes.size()), kTuneOk) << path;
    auto m = std::make_unique<Machine>();
    machine_PowerOn(*m);
    machine_PlaceTune(*m, *tune);
    player_StartSong(*m, tune->info.defaultSong);
    player_StartSong(*m, 0);
    player_StartSong(*m, song);
    EXPECT_TRUE(m->tune.ready) << path;
    return m;
}

inline Pcm renderMachine(Machine& m, int64_t frames, int32_t part = 735) {
    Pcm out(size_t(2 * frames));
    for (int64_t done = 0; done < frames;) {
        const int32_t n = int32_t(std::min<int64_t>(part, frames - done));
        player_Render(m, out.data() + 2 * done, n);
        done += n;
    }
    return out;
}

// A machine that holds garbage wherever a restore has to write, and hears
// every voice.
inline std::unique_ptr<Machine> scribbledMachine() {
    auto m = std::make_unique<Machine>();
    std::memset(m.get(), 0xA5, sizeof(Machine));
    machine_HearEveryVoice(*m);
    return m;
}
