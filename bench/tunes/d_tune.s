; SPDX-License-Identifier: MIT
; Benchmark tune: type D: INIT becomes a main program that never returns and keeps the
; processor busy; the player interrupts it once a frame
TUNE_TYPE = 'D'
ENTRY = main
        .include "header.inc"
        channels $00, $AA, $A8, $A6, $8A, $3C, $48, $5A, $20
main:
        jsr init
@loop:
        inc $90
        lda $90
        clc
        adc $91
        sta $91
        ldx #8
@inner:
        dex
        bne @inner
        jmp @loop
        .include "busy_body.inc"
