; SPDX-License-Identifier: MIT
; A test tune for the plug-in boundary: three songs, each a square wave on
; channel 1 whose pitch depends on the song and whose volume steps every frame.
        .import __CODE_RUN__, __CODE_SIZE__

AUDF1   = $D200
AUDC1   = $D201
AUDCTL  = $D208
song    = $80
frames  = $81

        .segment "HEADER"
        .byte "QEM", 13, 10
        .byte "SONGS 3", 13, 10
        .byte "TYPE B", 13, 10
        .byte "INIT 2000", 13, 10
        .byte "PLAYER 2003", 13, 10
        .byte $FF, $FF
        .word __CODE_RUN__, __CODE_RUN__ + __CODE_SIZE__ - 1

        .segment "CODE"
        jmp     init
        jmp     play

init:   sta     song
        asl     a
        asl     a
        asl     a
        asl     a
        clc
        adc     #$30
        sta     AUDF1
        lda     #0
        sta     AUDCTL
        sta     frames
        lda     #$AF
        sta     AUDC1
        rts

play:   inc     frames
        lda     frames
        and     #$07
        ora     #$A8
        sta     AUDC1
        rts
