/* SPDX-License-Identifier: MIT */
// The listener's output stage: the coupling of the machine's audio output,
// a first-order high-pass a few Hz low, so that the chips' silent level
// becomes 0 and a song starts and ends without a click.
//
// An infinite filter would make every sample depend on the whole song
// before it, and a seek could not give the bytes of a straight render. So
// the filter is run as a chain of instances: instance k starts afresh at
// engine frame k * kClickFreeBlock, as if its input had always been the
// level it finds there, and block j of the song is given by instance j - 1
// (block 0 by instance 0), which has run for at least one block by then.
// Over one block an instance forgets where it started to far below a 16-bit
// step, so the hand-over is inaudible, and the output at any frame depends
// only on the frames from the start of the block before its own.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int64_t kClickFreeBlock = 32768;  // 0.74 s of engine frames

// One stereo stream's filter chain. Both instances see the same input, so
// they share its last frame; each keeps its own output.
struct ClickFreeStream {
    double x1[2] = {};       // the last input frame
    double current[2] = {};  // the output of the instance that is heard
    double next[2] = {};     // the output of the one that takes over next
    bool started = false;      // `current` runs
    bool nextRunning = false;  // `next` runs
    int64_t at = -1;           // the engine frame expected next
};

// Filters n engine frames that start at engine frame `frame` of the song,
// from 16-bit samples to floats of the same scale as the output entries'
// (a sample of 1.0 is 32768). A stream that does not stand at `frame` (the
// song started or moved) starts afresh there.
void clickFree_Run(ClickFreeStream& s, int64_t frame, const int16_t* in, float* out, size_t n);

// Where priming a stream must start so that its state at `frame` is the
// state a straight render from the song's start has there.
inline int64_t clickFree_PrimeStart(int64_t frame) {
    const int64_t block = frame / kClickFreeBlock;
    return block > 0 ? (block - 1) * kClickFreeBlock : 0;
}
