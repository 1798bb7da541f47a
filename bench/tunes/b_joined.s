; Benchmark tune: type B, both pairs joined at 1.79 MHz (16-bit periods)
.import __CODE_RUN__, __CODE_SIZE__

AUDCTL_VALUE = $78

CTL1 = $A0
CTL2 = $AA
CTL3 = $A0
CTL4 = $A8
BASE1 = $34
BASE2 = $05
BASE3 = $12
BASE4 = $08


.segment "HEADER"
        .byte "QEM", 10
        .byte "INIT 2000", 10
        .byte "PLAYER 2003", 10
        .byte "TYPE B", 10

        .byte $FF, $FF
        .word __CODE_RUN__, __CODE_RUN__ + __CODE_SIZE__ - 1

.segment "CODE"
        jmp init
        jmp play
        .include "busy_body.inc"
