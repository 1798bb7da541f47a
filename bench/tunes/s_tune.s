; Benchmark tune: type S. The main program runs all the time, watching VCOUNT
; and playing one step whenever the count returns to 0.
.import __CODE_RUN__, __CODE_SIZE__

AUDCTL_VALUE = $01
CTL1 = $AA
CTL2 = $A8
CTL3 = $A6
CTL4 = $8A
BASE1 = $3C
BASE2 = $48
BASE3 = $5A
BASE4 = $20
VCOUNT = $D40B

.segment "HEADER"
        .byte "QEM", 10
        .byte "INIT 2000", 10
        .byte "PLAYER 2003", 10
        .byte "TYPE S", 10
        .byte $FF, $FF
        .word __CODE_RUN__, __CODE_RUN__ + __CODE_SIZE__ - 1

.segment "CODE"
        jmp main
        jmp play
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
