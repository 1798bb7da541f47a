// SPDX-License-Identifier: MIT
// The sample ring between the sound chips and the reader, and rendering.
#include "player/player.h"

namespace {

inline bool ringEmpty(const SampleRing& ring) { return ring.readIndex == ring.writeIndex; }

// The most entries `cycles` machine cycles can add to the ring. A chip emits
// a sample in each cycle in which its accumulator, down by 65536 a cycle,
// turns negative, and then adds 2635478 to it. Run for n cycles from an
// accumulator a >= 0, just before its k-th sample (in cycle t <= n) the
// accumulator a + 2635478 (k - 1) - 65536 t is negative: k < 1 + n / 40.2,
// and n / 40 + 2 is more. A negative accumulator is left by no run; from one
// a chip emits at most once a cycle. The two chips of a stereo tune emit as
// many samples each, so that a run adds `step` entries per sample of one.
uint32_t mostEntries(const Machine& m, uint32_t cycles) {
    const bool stereo = m.tune.header.stereo;
    const bool steady = m.chips[0].sampleAccumulator >= 0 && (!stereo || m.chips[1].sampleAccumulator >= 0);
    const uint64_t samples = steady ? cycles / 40 + 2 : uint64_t(cycles) + 1;
    const uint64_t entries = samples * m.ring.step;
    return entries < kSampleRingSize ? uint32_t(entries) : kSampleRingSize;
}

}  // namespace

void player_RunChips(Machine& m, uint32_t cycles) {
    if (cycles == 0) return;
    // Without room for what the chips are about to write there is nothing
    // they could play on into: the tune is dropped, as one that cannot play.
    const uint32_t most = mostEntries(m, cycles);
    const bool fits = uint64_t(machine_RingUnread(m.ring)) + most < m.ring.capacity;
    if (!fits && !machine_ReserveRing(m, most)) {
        machine_DropTune(m);
        return;
    }
    SampleRing& ring = m.ring;
    const uint32_t mask = ring.capacity - 1;
    // The chips write the storage, indexed modulo its capacity; the ring's
    // own index then moves on by as many entries.
    const uint32_t w = ring.writeIndex;
    const uint32_t at = w & mask;
    SampleSink sink{ring.storage.get(), mask, at, ring.step};
    if (VoiceRings* voices = m.voiceRings) {
        if (voices->active && voices->capacity == ring.capacity) {
            for (int c = 0; c < 4; ++c) sink.voices[c] = machine_VoiceSamples(*voices, c);
        } else {
            voices->stale = true;
        }
    }
    const auto run = m.referenceChips ? pokey_RunReference : pokey_Run;
    run(m.chips[0], cycles, sink);
    if (m.tune.header.stereo) {
        // Both chips emit the same number of samples for the same cycles:
        // the first fills w, w+2, ..., the second w+1, w+3, ...
        sink.writeIndex = (at + 1) & mask;
        run(m.chips[1], cycles, sink);
        sink.writeIndex = (sink.writeIndex - 1) & mask;
    }
    ring.writeIndex = (w + ((sink.writeIndex - at) & mask)) & kSampleRingMask;
}

void player_HoldLevel(const Machine& m, int16_t* buffer, int64_t frames) {
    // A mono tune holds one level on both channels, even when the levels
    // held last came from a stereo tune played before it.
    const int16_t left = m.held[0];
    const int16_t right = m.ring.step == 2 ? m.held[1] : m.held[0];
    for (int64_t i = 0; i < frames; ++i) {
        buffer[2 * i] = left;
        buffer[2 * i + 1] = right;
    }
}

// A period yields no samples only when the tune's code halts emulation before
// the first scanline end of that period. A few such periods in a row can be a
// passing state of the tune (the halting instruction may depend on a counter),
// so the reader keeps trying; after kEmptyPeriodLimit empty periods in a row
// within one request it gives up and fills the rest of the request with the
// level last delivered on each channel. Holding that level, rather than
// writing zeros, avoids a step in the output: an idle chip does not sit at 0
// but at its settled, filtered level (far below 0 with all volumes at 0), and
// a frozen machine leaves the chips exactly where they were. Before anything
// was ever delivered the held level is 0. The next request tries again, so a
// tune that recovers plays on, and no emulated time is lost: a halted period
// runs no scanline.
bool player_Render(Machine& m, int16_t* buffer, int32_t frames) {
    if (!m.tune.ready || buffer == nullptr || frames <= 0) return false;

    SampleRing& sampleRing = m.ring;
    int16_t* const held = m.held;
    const bool stereo = sampleRing.step == 2;
    const int64_t entries = int64_t(frames) * (stereo ? 2 : 1);
    int64_t i = 0;
    int emptyPeriods = 0;
    while (i < entries) {
        while (ringEmpty(sampleRing)) {
            if (emptyPeriods == kEmptyPeriodLimit) {
                const int64_t done = stereo ? i / 2 : i;
                player_HoldLevel(m, buffer + 2 * done, frames - done);
                return true;
            }
            player_RunFrame(m);
            // A tune dropped during the period (its ring could not grow)
            // plays no more: the rest of the request holds the last level.
            if (!m.tune.ready) emptyPeriods = kEmptyPeriodLimit;
            else emptyPeriods = ringEmpty(sampleRing) ? emptyPeriods + 1 : 0;
        }
        // Take as many entries as the ring holds and the request still
        // needs in one go, with the indices in locals: the buffer's stores
        // could otherwise alias the ring and force them to be re-read.
        const uint32_t read = sampleRing.readIndex;
        const uint32_t unread = (sampleRing.writeIndex - read) & kSampleRingMask;
        const uint32_t n = int64_t(unread) < entries - i ? unread : uint32_t(entries - i);
        const int16_t* ring = sampleRing.storage.get();
        const uint32_t mask = sampleRing.capacity - 1;
        if (stereo) {
            // Entries come in pairs (first chip, second chip), and the ring
            // starts each song at an even index, so a pair is never split.
            int16_t* out = buffer + i;
            for (uint32_t k = 0; k < n; ++k) out[k] = ring[(read + k) & mask];
            held[(i + n - 1) & 1] = out[n - 1];
            if (n > 1) held[(i + n) & 1] = out[n - 2];
        } else {
            int16_t* out = buffer + 2 * i;
            for (uint32_t k = 0; k < n; ++k) {
                const int16_t v = ring[(read + k) & mask];
                out[2 * k] = v;
                out[2 * k + 1] = v;
            }
            held[0] = held[1] = out[2 * n - 2];
        }
        sampleRing.readIndex = (read + n) & kSampleRingMask;
        i += n;
    }
    return false;
}
