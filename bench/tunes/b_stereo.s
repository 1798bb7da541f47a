; SPDX-License-Identifier: MIT
; Benchmark tune: type B, stereo, both chips busy (the second with channels 3+4 joined)
TUNE_TYPE = 'B'
ENTRY = init
STEREO_TUNE = 1
AUDCTL_RIGHT = $28
        .include "header.inc"
        channels $00, $AA, $8A, $A8, $A6, $40, $51, $79, $60
        .include "busy_body.inc"
