; Benchmark tune: type B, 15 kHz base clock with both high-pass filters
.import __CODE_RUN__, __CODE_SIZE__

AUDCTL_VALUE = $07

CTL1 = $AA
CTL2 = $A8
CTL3 = $A0
CTL4 = $A0
BASE1 = $20
BASE2 = $28
BASE3 = $21
BASE4 = $29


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
