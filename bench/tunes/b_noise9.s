; Benchmark tune: type B, 9-bit noise, channel 1 at 1.79 MHz
.import __CODE_RUN__, __CODE_SIZE__

AUDCTL_VALUE = $C0

CTL1 = $AA
CTL2 = $0A
CTL3 = $8A
CTL4 = $2A
BASE1 = $E0
BASE2 = $10
BASE3 = $08
BASE4 = $30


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
