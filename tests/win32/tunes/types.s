; SPDX-License-Identifier: MIT
; Type S: the INIT code is the whole program. It counts frames through the
; byte at $45 that the driver counts down, and sweeps two noise channels.
.include "hardware.inc"

frames = $45

.import __CODE_RUN__, __CODE_SIZE__

.segment "HEADER"
        .byte "QEM", 13, 10
        .byte "TYPE S", 13, 10
        .byte "INIT 2000", 13, 10
        .byte "PLAYER 2000", 13, 10
        .byte $FF, $FF
        .word __CODE_RUN__, __CODE_RUN__ + __CODE_SIZE__ - 1

.segment "CODE"
        lda #3
        sta SKCTL
        lda #$80
        sta AUDCTL
        lda #$26
        sta AUDC1
        lda #$47
        sta AUDC4
        lda #8
        sta frames
loop:   lda frames
        asl a
        asl a
        sta AUDF1
        eor #$FF
        sta AUDF4
        ldx #20
wait:   sta WSYNC
        dex
        bne wait
        jmp loop
