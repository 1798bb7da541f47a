; Benchmark tune: type C, 64 kHz base clock; entries at PLAYER + 3 (init)
; and PLAYER + 6 (play).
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
        .byte "PLAYER 2000", 10
        .byte "MUSIC 2100", 10
        .byte "TYPE C", 10
        .byte $FF, $FF
        .word __CODE_RUN__, __CODE_RUN__ + __CODE_SIZE__ - 1

.segment "CODE"
        rts
        nop
        nop
        jmp init
        jmp play
        .include "busy_body.inc"
