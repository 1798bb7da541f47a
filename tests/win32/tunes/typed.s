; SPDX-License-Identifier: MIT
; Type D with FASTPLAY 156 and no SONGS line: the INIT code is a main program
; that never returns; it paces itself on VCOUNT and WSYNC and drives channel 2
; while the player routine drives channel 1 and the channel-1 timer interrupt
; toggles channel 3.
.include "hardware.inc"

note  = $80
flip  = $81

.import __CODE_RUN__, __CODE_SIZE__

.segment "HEADER"
        .byte "QEM", 13, 10
        .byte "TYPE D", 13, 10
        .byte "INIT 2000", 13, 10
        .byte "PLAYER 2003", 13, 10
        .byte "FASTPLAY 156", 13, 10
        .byte $FF, $FF
        .word $FFFE, $FFFF
        .word irq
        .word __CODE_RUN__, __CODE_RUN__ + __CODE_SIZE__ - 1

.segment "CODE"
        jmp main
        jmp play

main:   lda #3
        sta SKCTL
        lda #$01
        sta AUDCTL
        lda #$A6
        sta AUDC2
        lda #$C4
        sta AUDC3
        lda #$20
        sta AUDF3
        lda #$E0
        sta AUDF1
        lda #$01
        sta IRQEN
        sta STIMER
        cli
loop:   lda VCOUNT
        sta AUDF2
        sta WSYNC
        sta WSYNC
        jmp loop

play:   inc note
        lda note
        and #$1F
        ora #$40
        sta AUDF2
        lda #$A5
        sta AUDC1
        rts

irq:    pha
        lda flip
        eor #$08
        sta flip
        ora #$C2
        sta AUDC3
        lda #0
        sta IRQEN
        lda #$01
        sta IRQEN
        pla
        rti
