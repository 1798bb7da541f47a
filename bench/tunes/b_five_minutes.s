; SPDX-License-Identifier: MIT
; Benchmark tune: type B, b_base64k's four busy channels and a period count
; that goes back to 0 after 15104 periods: the machine comes round after
; exactly 5:02.9, so a loop detection has to play five minutes of it.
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

count   = $84       ; 16 bits
LENGTH  = 59 * 256  ; busy_body.inc counts frames in 8 bits

.segment "HEADER"
        .byte "QEM", 10, "INIT 2000", 10, "PLAYER 2003", 10, "TYPE B", 10
        .byte $FF, $FF
        .word __CODE_RUN__, __CODE_RUN__ + __CODE_SIZE__ - 1

.segment "CODE"
        jmp start
        jsr next
        jmp play

start:  lda #0
        sta count
        sta count+1
        jmp init

next:   inc count
        bne :+
        inc count+1
:       lda count
        cmp #<LENGTH
        bne done
        lda count+1
        cmp #>LENGTH
        bne done
        lda #0
        sta count
        sta count+1
done:   rts

        .include "busy_body.inc"
