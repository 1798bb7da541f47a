; SPDX-License-Identifier: MIT
; Type B, three songs, default song 1. Each song sets up its own voice mix:
; song 0 pure tones, song 1 poly-noise on two channels with a RANDOM-driven
; pitch, song 2 high-pass filtered pair on the 1.79 MHz clock. The player
; sweeps the pitches every frame and runs decimal arithmetic for the volume.
.include "hardware.inc"

song  = $80
tick  = $81
bcd   = $82

.import __CODE_RUN__, __CODE_SIZE__

.segment "HEADER"
        .byte "QEM", 13, 10
        .byte "SONGS 3", 13, 10
        .byte "DEFSONG 1", 13, 10
        .byte "TYPE B", 13, 10
        .byte "INIT 2000", 13, 10
        .byte "PLAYER 2003", 13, 10
        .byte "AUTHORS test fixture", 13, 10
        .byte "TIME 00:03", 13, 10
        .byte $FF, $FF
        .word __CODE_RUN__, __CODE_RUN__ + __CODE_SIZE__ - 1

.segment "CODE"
        jmp init
        jmp play

init:   and #3
        sta song
        lda #0
        sta tick
        sta bcd
        lda #3
        sta SKCTL
        ldx song
        lda audctl_tab,x
        sta AUDCTL
        lda audc1_tab,x
        sta AUDC1
        lda audc2_tab,x
        sta AUDC2
        lda audc3_tab,x
        sta AUDC3
        lda audf1_tab,x
        sta AUDF1
        lda #$31
        sta AUDF2
        lda #$33
        sta AUDF3
        rts

play:   inc tick
        lda tick
        ldx song
        cpx #1
        bne :+
        lda RANDOM
        and #$3F
:       clc
        adc audf1_tab,x
        sta AUDF1
        lda tick
        lsr a
        sta AUDF2
        sed
        lda bcd
        clc
        adc #$07
        sta bcd
        cld
        and #$0F
        ora audc1_tab,x
        and #$EF
        sta AUDC1
        rts

audctl_tab: .byte $00, $00, $44
audc1_tab:  .byte $A8, $08, $A6
audc2_tab:  .byte $A4, $86, $A6
audc3_tab:  .byte $A0, $A0, $A5
audf1_tab:  .byte $40, $10, $20
