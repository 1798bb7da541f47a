; SPDX-License-Identifier: MIT
; Benchmark tune: type B, 9-bit noise, channel 1 at 1.79 MHz
TUNE_TYPE = 'B'
ENTRY = init
        .include "header.inc"
        channels $C0, $AA, $0A, $8A, $2A, $E0, $10, $08, $30
        .include "busy_body.inc"
