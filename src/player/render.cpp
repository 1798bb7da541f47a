// The sample ring between the sound chips and the reader, and rendering.
#include "player/player.h"

namespace {

inline bool ringEmpty(const SampleRing& ring) { return ring.readIndex == ring.writeIndex; }

}  // namespace

void player_RunChips(Machine& m, uint32_t cycles) {
    if (cycles == 0) return;
    SampleRing& ring = m.ring;
    const uint32_t w = ring.writeIndex;
    SampleSink sink{ring.samples, kSampleRingMask, w, ring.step};
    if (VoiceRings* voices = m.voiceRings) {
        if (voices->active) {
            for (int c = 0; c < 4; ++c) sink.voices[c] = voices->samples[c];
        } else {
            voices->stale = true;
        }
    }
    const auto run = m.referenceChips ? pokey_RunReference : pokey_Run;
    run(m.chips[0], cycles, sink);
    if (m.tune.header.stereo) {
        // Both chips emit the same number of samples for the same cycles:
        // the first fills w, w+2, ..., the second w+1, w+3, ...
        sink.writeIndex = (w + 1) & kSampleRingMask;
        run(m.chips[1], cycles, sink);
        sink.writeIndex = (sink.writeIndex - 1) & kSampleRingMask;
    }
    ring.writeIndex = sink.writeIndex;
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
void player_Render(Machine& m, int16_t* buffer, int32_t frames) {
    if (!m.tune.ready || buffer == nullptr || frames <= 0) return;

    SampleRing& sampleRing = m.ring;
    int16_t* const held = m.held;
    const bool stereo = sampleRing.step == 2;
    const int64_t entries = int64_t(frames) * (stereo ? 2 : 1);
    int64_t i = 0;
    int emptyPeriods = 0;
    while (i < entries) {
        while (ringEmpty(sampleRing)) {
            if (emptyPeriods == kEmptyPeriodLimit) {
                // A mono tune holds one level on both channels, even when the
                // levels held last came from a stereo tune played before it.
                const int16_t right = stereo ? held[1] : held[0];
                for (; i < entries; i += stereo ? 2 : 1) {
                    int16_t* frame = buffer + (stereo ? i : 2 * i);
                    frame[0] = held[0];
                    frame[1] = right;
                }
                return;
            }
            player_RunFrame(m);
            emptyPeriods = ringEmpty(sampleRing) ? emptyPeriods + 1 : 0;
        }
        // Take as many entries as the ring holds and the request still
        // needs in one go, with the indices in locals: the buffer's stores
        // could otherwise alias the ring and force them to be re-read.
        const uint32_t read = sampleRing.readIndex;
        const uint32_t unread = (sampleRing.writeIndex - read) & kSampleRingMask;
        const uint32_t n = int64_t(unread) < entries - i ? unread : uint32_t(entries - i);
        const int16_t* ring = sampleRing.samples;
        if (stereo) {
            // Entries come in pairs (first chip, second chip), and the ring
            // starts each song at an even index, so a pair is never split.
            int16_t* out = buffer + i;
            for (uint32_t k = 0; k < n; ++k) out[k] = ring[(read + k) & kSampleRingMask];
            held[(i + n - 1) & 1] = out[n - 1];
            if (n > 1) held[(i + n) & 1] = out[n - 2];
        } else {
            int16_t* out = buffer + 2 * i;
            for (uint32_t k = 0; k < n; ++k) {
                const int16_t v = ring[(read + k) & kSampleRingMask];
                out[2 * k] = v;
                out[2 * k + 1] = v;
            }
            held[0] = held[1] = out[2 * n - 2];
        }
        sampleRing.readIndex = (read + n) & kSampleRingMask;
        i += n;
    }
}
