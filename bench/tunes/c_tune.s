; SPDX-License-Identifier: MIT
; Benchmark tune: type C, 64 kHz base clock; entries at PLAYER + 3 (init) and + 6 (play)
TUNE_TYPE = 'C'
ENTRY = init
TYPE_C_TUNE = 1
        .include "header.inc"
        channels $00, $AA, $A8, $A6, $8A, $3C, $48, $5A, $20
        .include "busy_body.inc"
