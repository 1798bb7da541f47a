; Benchmark tune: type B, 64 kHz base clock, tones and a noise
.import __CODE_RUN__, __CODE_SIZE__

AUDCTL_VALUE = $00

CTL1 = $AA
CTL2 = $8A
CTL3 = $A8
CTL4 = $A6
BASE1 = $40
BASE2 = $51
BASE3 = $79
BASE4 = $60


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
