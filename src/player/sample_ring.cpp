// The sample ring between the sound chips and the reader, and rendering.
#include "player/sample_ring.h"

#include "player/player.h"
#include "pokey/pokey.h"
#include "tune/tune.h"

SampleRing sampleRing;

namespace {

// What the reader delivered last, per channel: the level the output holds
// when the emulation produces nothing (see player_Render).
int16_t held[2];

inline bool ringEmpty() { return sampleRing.readIndex == sampleRing.writeIndex; }

}  // namespace

void player_RunChips(uint32_t cycles) {
    if (cycles == 0) return;
    const uint32_t w = sampleRing.writeIndex;
    pokey_Run(pokeyChips[0], cycles);
    if (tuneHeader.stereo) {
        // Both chips emit the same number of samples for the same cycles:
        // the first fills w, w+2, ..., the second w+1, w+3, ...
        sampleRing.writeIndex = (w + 1) & kSampleRingMask;
        pokey_Run(pokeyChips[1], cycles);
        sampleRing.writeIndex = (sampleRing.writeIndex - 1) & kSampleRingMask;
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
void player_Render(int16_t* buffer, int32_t frames) {
    if (!tuneReady || buffer == nullptr || frames <= 0) return;

    const bool stereo = sampleRing.step == 2;
    const int64_t entries = int64_t(frames) * (stereo ? 2 : 1);
    int64_t i = 0;
    int emptyPeriods = 0;
    while (i < entries) {
        while (ringEmpty()) {
            if (emptyPeriods == kEmptyPeriodLimit) {
                for (; i < entries; i += stereo ? 2 : 1) {
                    int16_t* frame = buffer + (stereo ? i : 2 * i);
                    frame[0] = held[0];
                    frame[1] = held[1];
                }
                return;
            }
            player_RunFrame();
            emptyPeriods = ringEmpty() ? emptyPeriods + 1 : 0;
        }
        if (stereo) {
            // Entries come in pairs (first chip, second chip), and the ring
            // starts each song at an even index, so a pair is never split.
            while (!ringEmpty() && i < entries) {
                const int16_t v = sampleRing.samples[sampleRing.readIndex];
                sampleRing.readIndex = (sampleRing.readIndex + 1) & kSampleRingMask;
                buffer[i] = v;
                held[i & 1] = v;
                ++i;
            }
        } else {
            while (!ringEmpty() && i < entries) {
                const int16_t v = sampleRing.samples[sampleRing.readIndex];
                sampleRing.readIndex = (sampleRing.readIndex + 1) & kSampleRingMask;
                buffer[2 * i] = v;
                buffer[2 * i + 1] = v;
                held[0] = held[1] = v;
                ++i;
            }
        }
    }
}
