/* SPDX-License-Identifier: MIT */
// Machines on the heap with a test tune placed and a song started, for the
// tests below the C interface.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <cstring>

#include "machine/machine.h"
#include "machine/machine_state.h"
#include "machine/snapshot.h"
#include "machine_copy.h"
#include "player/player.h"
#include "time_support.h"
#include "tune/tune.h"

// Places the tune and starts its default song, song 0 and then `song`, as a
// player's open and velmo_select_song do.
inline std::unique_ptr<Machine> machineForBytes(const Bytes& bytes, int song) {
    auto tune = std::make_unique<Tune>();
    EXPECT_EQ(tune_Parse(*tune, bytes.data(), bytes.size()), kTuneOk);
    auto m = std::make_unique<Machine>();
    machine_PowerOn(*m);
    machine_PlaceTune(*m, *tune);
    player_StartSong(*m, tune->info.defaultSong);
    player_StartSong(*m, 0);
    player_StartSong(*m, song);
    EXPECT_TRUE(m->tune.ready);
    return m;
}

inline std::unique_ptr<Machine> machineFor(const std::string& path, int song) {
    SCOPED_TRACE(path);
    return machineForBytes(readBytes(path), song);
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

// Writes 0xA5 over every value of the state list and every ring entry.
struct Scribble {
    void fill(void* p, size_t size) {
        if (p) std::memset(p, 0xA5, size);
    }
    template <class T> void observe(T& x) { fill(&x, sizeof x); }
    template <class T> void observeZero(T& x) { fill(&x, sizeof x); }
    void observePhase(uint32_t& offset, uint32_t, uint32_t) { fill(&offset, sizeof offset); }
    void observeBytes(void* p, size_t size) { fill(p, size); }
    template <class T> void keep(T& x) { fill(&x, sizeof x); }
    void keepBytes(void* p, size_t size) { fill(p, size); }
};

// A machine that holds garbage wherever a restore has to write, its ring
// with storage, and that hears every voice.
inline std::unique_ptr<Machine> scribbledMachine() {
    auto m = std::make_unique<Machine>();
    EXPECT_TRUE(machine_ReserveRing(*m, 0));
    Scribble scribble;
    machine_VisitState(*m, scribble);
    machine_HearEveryVoice(*m);
    return m;
}
