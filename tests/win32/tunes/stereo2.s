; SPDX-License-Identifier: MIT
; Type B stereo: the first chip plays a tone, the second chip ($D21x) noise.
.include "hardware.inc"

tick = $80

.import __CODE_RUN__, __CODE_SIZE__

.segment "HEADER"
        .byte "QEM", 13, 10
        .byte "STEREO", 13, 10
        .byte "TYPE B", 13, 10
        .byte "INIT 2000", 13, 10
        .byte "PLAYER 2003", 13, 10
        .byte $FF, $FF
        .word __CODE_RUN__, __CODE_RUN__ + __CODE_SIZE__ - 1

.segment "CODE"
        jmp init
        jmp play

init:   lda #3
        sta SKCTL
        sta SKCTLB
        lda #$AA
        sta AUDC1
        lda #$0A
        sta AUDC1B
        lda #$50
        sta AUDF1
        lda #$08
        sta AUDF1B
        rts

play:   inc tick
        lda tick
        and #$3F
        ora #$20
        sta AUDF1
        lsr a
        sta AUDF1B
        rts
