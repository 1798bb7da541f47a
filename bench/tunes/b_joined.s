; SPDX-License-Identifier: MIT
; Benchmark tune: type B, both pairs joined at 1.79 MHz (16-bit periods)
TUNE_TYPE = 'B'
ENTRY = init
        .include "header.inc"
        channels $78, $A0, $AA, $A0, $A8, $34, $05, $12, $08
        .include "busy_body.inc"
