// Samples travel from the sound chips to the reader through this ring.
#pragma once

#include <cstdint>

// Large enough for the longest period the loader accepts (FASTPLAY 65535,
// stereo: about 371,600 entries), so that no period laps its own reader.
constexpr uint32_t kSampleRingSize = 1u << 19;
constexpr uint32_t kSampleRingMask = kSampleRingSize - 1;

struct SampleRing {
    int16_t samples[kSampleRingSize];
    uint32_t writeIndex;
    uint32_t readIndex;
    uint32_t step;  // 1 mono, 2 stereo
};

extern SampleRing sampleRing;
