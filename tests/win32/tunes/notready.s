; SPDX-License-Identifier: MIT
; Type B without an INIT line: loads, but no song can be started.
.import __CODE_RUN__, __CODE_SIZE__

.segment "HEADER"
        .byte "QEM", 13, 10
        .byte "TYPE B", 13, 10
        .byte "PLAYER 2000", 13, 10
        .byte "SONGS 2", 13, 10
        .byte $FF, $FF
        .word __CODE_RUN__, __CODE_RUN__ + __CODE_SIZE__ - 1

.segment "CODE"
        lda #$AF
        sta $D201
        rts
