; SPDX-License-Identifier: MIT
; Type C: PLAYER+3 is entered with A=$70 and the music address in X/Y, then
; with A=0 and the song in X; PLAYER+6 is the per-frame entry. The music data
; is a short note list walked through a zero-page pointer.
.include "hardware.inc"

ptr   = $80
pos   = $82
wait  = $83

.import __CODE_RUN__, __CODE_SIZE__

.segment "HEADER"
        .byte "QEM", 13, 10
        .byte "TYPE C", 13, 10
        .byte "PLAYER 2000", 13, 10
        .byte "MUSIC 2100", 13, 10
        .byte "SONGS 2", 13, 10
        .byte $FF, $FF
        .word __CODE_RUN__, __CODE_RUN__ + __CODE_SIZE__ - 1

.segment "CODE"
start:  rts
        nop
        nop
        jmp init
        jmp play

init:   cmp #$70
        bne select
        stx ptr
        sty ptr+1
        rts
select: txa
        asl a
        asl a
        asl a
        sta pos
        lda #0
        sta wait
        sta AUDCTL
        lda #3
        sta SKCTL
        lda #$AA
        sta AUDC1
        rts

play:   dec wait
        bpl done
        lda #5
        sta wait
        ldy pos
        lda (ptr),y
        sta AUDF1
        iny
        tya
        and #$0F
        sta pos
done:   rts

        .res $100 - (* - start), $EA
music:  .byte $51, $48, $40, $3C, $35, $30, $2B, $28
        .byte $60, $5A, $51, $48, $44, $3C, $35, $30
