; SPDX-License-Identifier: MIT
; Benchmark tune: type B, 64 kHz base clock, tones and a noise
TUNE_TYPE = 'B'
ENTRY = init
        .include "header.inc"
        channels $00, $AA, $8A, $A8, $A6, $40, $51, $79, $60
        .include "busy_body.inc"
