// SPDX-License-Identifier: MIT
// The shared layout between the player worker, the audio worklet and the page.
export const RING = {
  CAPACITY: 32768,      // frames in the ring (0.74 s)
  TARGET_SHARED: 8192,  // frames the worker keeps ahead of the worklet, shared memory (0.19 s)
  TARGET_MESSAGES: 22050, // the same with message passing (0.5 s)
  // Int32 control words
  WRITE: 0, READ: 1, FLUSH: 2, UNDERRUNS: 3, ACTIVE: 4, CONTROL_WORDS: 8,
};
