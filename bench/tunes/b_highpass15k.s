; SPDX-License-Identifier: MIT
; Benchmark tune: type B, 15 kHz base clock with both high-pass filters
TUNE_TYPE = 'B'
ENTRY = init
        .include "header.inc"
        channels $07, $AA, $A8, $A0, $A0, $20, $28, $21, $29
        .include "busy_body.inc"
