; Benchmark tune: type D. INIT becomes a main program that never returns and
; keeps the processor busy; the player interrupts it once a frame.
.import __CODE_RUN__, __CODE_SIZE__

AUDCTL_VALUE = $00
CTL1 = $AA
CTL2 = $A8
CTL3 = $A6
CTL4 = $8A
BASE1 = $3C
BASE2 = $48
BASE3 = $5A
BASE4 = $20

.segment "HEADER"
        .byte "QEM", 10
        .byte "INIT 2000", 10
        .byte "PLAYER 2003", 10
        .byte "TYPE D", 10
        .byte $FF, $FF
        .word __CODE_RUN__, __CODE_RUN__ + __CODE_SIZE__ - 1

.segment "CODE"
        jmp main
        jmp play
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
