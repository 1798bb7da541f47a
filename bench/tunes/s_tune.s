; SPDX-License-Identifier: MIT
; Benchmark tune: type S: the main program runs all the time, watching VCOUNT and
; playing one step whenever the count returns to 0
TUNE_TYPE = 'S'
ENTRY = main
VCOUNT = $D40B
        .include "header.inc"
        channels $01, $AA, $A8, $A6, $8A, $3C, $48, $5A, $20
main:
        jsr init
        lda #$FF
        sta $91
@wait:
        lda VCOUNT
        cmp $91
        beq @wait
        sta $91
        cmp #0
        bne @wait
        jsr play
        jmp @wait
        .include "busy_body.inc"
