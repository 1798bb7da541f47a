; SPDX-License-Identifier: MIT
; Two songs for one sound chip.
;   Song 1 "Morning Circuit": A minor, four plain channels on the 64 kHz
;          clock (AUDCTL $00): lead, bass, chord arpeggio, drums.
;   Song 2 "Night Wires": D minor, three sections that each set the chip
;          up differently:
;            $51  channels 1+2 joined at 1.79 MHz for a deep bass, channels
;                 3 and 4 on the 15 kHz clock (low counter-line, deep drums)
;            $D0  the joined bass again, a lead on channel 3, and drums on
;                 the 9-bit noise
;            $04  a lead on channel 1 through the high-pass filter that
;                 channel 3 clocks, bass and drums on the 64 kHz clock

NCH    = 4
NCHIP  = 1
NSONGS = 2
PATLEN = 32

.import __CODE_RUN__, __CODE_SIZE__

.include "engine.inc"
.include "kit.inc"

.segment "HEADER"
            QEM_HEADER_BEGIN
            .byte "SONGS 2", $0A
            .byte "TIME 0:38", $0A
            .byte "NAME Morning Circuit / Night Wires", $0A
            QEM_HEADER_END

.segment "CODE"

; ---- instruments -----------------------------------------------------------
LEAD    = 0
BASS    = 1
ARPMIN  = 2
ARPMAJ  = 3
KICK    = 4
SNARE   = 5
HAT     = 6
OHAT    = 7
BASS16  = 8
PAD15   = 9
FLEAD   = 10
KICK15  = 11
SNARE15 = 12
MHAT    = 13
LEADB   = 14

inst_mode:  .byte MODE_64K, MODE_64K, MODE_64K, MODE_64K
            .byte MODE_DRUM, MODE_DRUM, MODE_DRUM, MODE_DRUM
            .byte MODE_16, MODE_15K, MODE_64K, MODE_DRUM
            .byte MODE_DRUM, MODE_DRUM, MODE_64K
inst_ctl:   .byte $A0, $A0, $A0, $A0,  0, 0, 0, 0,  $A0, $A0, $A0, 0,  0, 0, $A0
inst_vib:   .byte 18, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 22
inst_env_lo:
            .lobytes env_lead, env_bass, env_arp, env_arp
            .lobytes drum_kick, drum_snare, drum_hat, drum_ohat
            .lobytes env_bass16, env_pad, env_flead, drum_kick15
            .lobytes drum_snare15, drum_mhat, env_leadb
inst_env_hi:
            .hibytes env_lead, env_bass, env_arp, env_arp
            .hibytes drum_kick, drum_snare, drum_hat, drum_ohat
            .hibytes env_bass16, env_pad, env_flead, drum_kick15
            .hibytes drum_snare15, drum_mhat, env_leadb
inst_arp_lo:
            .lobytes arp_none, arp_none, arp_min, arp_maj
            .lobytes arp_none, arp_none, arp_none, arp_none
            .lobytes arp_none, arp_none, arp_none, arp_none
            .lobytes arp_none, arp_none, arp_none
inst_arp_hi:
            .hibytes arp_none, arp_none, arp_min, arp_maj
            .hibytes arp_none, arp_none, arp_none, arp_none
            .hibytes arp_none, arp_none, arp_none, arp_none
            .hibytes arp_none, arp_none, arp_none

env_lead:   .byte 11, 12, 11, 10, 10, 9, 9, 9, 8, 8, 8, 8, 7, $FF
env_leadb:  .byte 7, 9, 11, 11, 10, 10, 9, 9, 9, 8, 8, 8, 7, $FF
env_bass:   .byte 13, 12, 11, 10, 9, 9, 8, 8, 7, 7, 6, 6, 5, $FF
env_arp:    .byte 6, 6, 5, 5, 5, 4, 4, 3, 3, 3, 2, $FF
env_bass16: .byte 12, 12, 11, 11, 10, 10, 9, 9, 8, 8, 8, 7, $FF
env_pad:    .byte 2, 3, 4, 5, 6, 7, 7, 7, 7, 6, 6, 6, 6, 5, $FF
env_flead:  .byte 13, 13, 12, 12, 11, 11, 10, $FF

; drums: AUDC, AUDF per frame
drum_kick:  .byte $8C,$08, $AE,$40, $AD,$60, $AC,$80, $AA,$A0, $A8,$C0
            .byte $A6,$E0, $A4,$FF, $A2,$FF, 0
drum_snare: .byte $8E,$10, $AC,$50, $8B,$10, $8A,$10, $88,$10, $87,$10
            .byte $86,$10, $84,$10, $83,$10, $82,$10, $81,$10, 0
drum_hat:   .byte $86,$00, $84,$00, $82,$00, $81,$00, 0
drum_ohat:  .byte $86,$00, $85,$00, $85,$00, $84,$00, $84,$00, $83,$00
            .byte $83,$00, $82,$00, $82,$00, $81,$00, 0
drum_kick15:
            .byte $AE,$10, $AE,$18, $AD,$22, $AC,$30, $AB,$40, $A9,$55
            .byte $A8,$70, $A6,$90, $A4,$B0, $A3,$D0, $A2,$F0, 0
drum_snare15:
            .byte $8E,$02, $8C,$03, $8A,$03, $89,$04, $87,$04, $86,$05
            .byte $84,$05, $83,$06, $82,$06, $81,$06, 0
drum_mhat:  .byte $86,$01, $84,$01, $82,$01, $81,$01, 0

; ---- songs -----------------------------------------------------------------
song_tab:   .word song1, song2

song1:      .byte 6
            .word s1_order, s1_loop
song2:      .byte 7
            .word s2_order, s2_order

s1_order:
            ORDER $00, p_empty, s1_bass_intro1, s1_arp_am_f, s1_drums_intro1
            ORDER $00, p_empty, s1_bass_intro2, s1_arp_c_g,  s1_drums_intro2
s1_loop:
            ORDER $00, s1_lead_a1, s1_bass_am_f, s1_arp_am_f, s1_drums
            ORDER $00, s1_lead_a2, s1_bass_c_g,  s1_arp_c_g,  s1_drums
            ORDER $00, s1_lead_a3, s1_bass_am_f, s1_arp_am_f, s1_drums
            ORDER $00, s1_lead_a4, s1_bass_c_g,  s1_arp_c_g,  s1_drums_fill
            ORDER $00, s1_lead_b1, s1_bass_f_g,  s1_arp_f_g,  s1_drums
            ORDER $00, s1_lead_b2, s1_bass_em_am, s1_arp_em_am, s1_drums
            ORDER $00, s1_lead_b3, s1_bass_dm_g, s1_arp_dm_g, s1_drums
            ORDER $00, s1_lead_b4, s1_bass_c_e,  s1_arp_c_e,  s1_drums_fill
            ORDER_END

s2_order:
            ORDER $51, p_empty, s2_bass_dm_bb, s2_pad_dm_bb, s2_drums15
            ORDER $51, p_empty, s2_bass_f_c,   s2_pad_f_c,   s2_drums15_fill
            ORDER $D0, p_empty, s2_bass_dm_bb, s2_lead_a1,   s2_drums9
            ORDER $D0, p_empty, s2_bass_f_c,   s2_lead_a2,   s2_drums9
            ORDER $D0, p_empty, s2_bass_dm_bb, s2_lead_a3,   s2_drums9
            ORDER $D0, p_empty, s2_bass_f_c,   s2_lead_a4,   s2_drums9_fill
            ORDER $04, s2_filter_1, s2_bass_gm_bb, p_empty,  s2_drums
            ORDER $04, s2_filter_2, s2_bass_c_a,   p_empty,  s2_drums_fill
            ORDER_END

p_empty:    R PATLEN
            END

; ---- song 1: patterns ------------------------------------------------------
.macro BEAT                     ; one bar of the main groove
            HIT KICK, 2
            HIT HAT, 2
            HIT SNARE, 2
            HIT HAT, 2
            HIT KICK, 2
            HIT KICK, 2
            HIT SNARE, 2
            HIT HAT, 1
            HIT HAT, 1
.endmacro

s1_lead_a1: I LEAD                              ; Am | F
            N A4,4
            N C5,2
            N E5,2
            N D5,2
            N C5,2
            N B4,2
            N C5,2
            N A4,6
            N G4,2
            N F4,4
            N A4,4
            END
s1_lead_a2: I LEAD                              ; C | G
            N G4,4
            N C5,2
            N E5,2
            N G5,4
            N E5,2
            N C5,2
            N D5,6
            N B4,2
            N G4,4
            N B4,2
            N D5,2
            END
s1_lead_a3: I LEAD                              ; Am | F
            N E5,4
            N A5,2
            N G5,2
            N E5,4
            N C5,2
            N D5,2
            N C5,4
            N A4,2
            N C5,2
            N F5,6
            N E5,2
            END
s1_lead_a4: I LEAD                              ; C | G
            N E5,2
            N D5,2
            N C5,2
            N D5,2
            N E5,4
            N G5,4
            N G5,4
            N F5,2
            N E5,2
            N D5,6
            R 2
            END
s1_lead_b1: I LEAD                              ; F | G
            N A4,2
            N C5,2
            N F5,4
            N E5,2
            N D5,2
            N C5,4
            N B4,2
            N D5,2
            N G5,4
            N F5,2
            N E5,2
            N D5,4
            END
s1_lead_b2: I LEAD                              ; Em | Am
            N G4,2
            N B4,2
            N E5,6
            N D5,2
            N B4,4
            N C5,2
            N E5,2
            N A5,6
            N G5,2
            N E5,4
            END
s1_lead_b3: I LEAD                              ; Dm | G
            N F5,4
            N E5,2
            N D5,2
            N A4,4
            N D5,4
            N B4,4
            N D5,2
            N G5,2
            N F5,4
            N D5,4
            END
s1_lead_b4: I LEAD                              ; C | E
            N E5,4
            N G5,4
            N C5,4
            N E5,4
            N B4,4
            N Gs4,4
            N E4,4
            N Gs4,2
            N B4,2
            END

s1_bass_intro1:
            I BASS
            N A3,8
            N E3,8
            N F3,8
            N C3,8
            END
s1_bass_intro2:
            I BASS
            N C3,8
            N G3,8
            N G3,8
            N D3,8
            END
s1_bass_am_f:
            I BASS
            BASSBAR A3, E3
            BASSBAR F3, C3
            END
s1_bass_c_g:
            I BASS
            BASSBAR C3, G3
            BASSBAR G3, D3
            END
s1_bass_f_g:
            I BASS
            BASSBAR F3, C3
            BASSBAR G3, D3
            END
s1_bass_em_am:
            I BASS
            BASSBAR E3, B2
            BASSBAR A3, E3
            END
s1_bass_dm_g:
            I BASS
            BASSBAR D3, A3
            BASSBAR G3, D3
            END
s1_bass_c_e:
            I BASS
            BASSBAR C3, G3
            BASSBAR E3, B2
            END

s1_arp_am_f:
            ARPBAR ARPMIN, A4
            ARPBAR ARPMAJ, F4
            END
s1_arp_c_g:
            ARPBAR ARPMAJ, C5
            ARPBAR ARPMAJ, G4
            END
s1_arp_f_g:
            ARPBAR ARPMAJ, F4
            ARPBAR ARPMAJ, G4
            END
s1_arp_em_am:
            ARPBAR ARPMIN, E4
            ARPBAR ARPMIN, A4
            END
s1_arp_dm_g:
            ARPBAR ARPMIN, D4
            ARPBAR ARPMAJ, G4
            END
s1_arp_c_e:
            ARPBAR ARPMAJ, C5
            ARPBAR ARPMAJ, E4
            END

s1_drums_intro1:                                ; hats alone
            .repeat 2
            HIT HAT, 2
            HIT HAT, 2
            HIT HAT, 2
            HIT HAT, 2
            HIT HAT, 2
            HIT HAT, 2
            HIT HAT, 2
            HIT OHAT, 2
            .endrepeat
            END
s1_drums_intro2:                                ; kick joins, snare roll
            HIT KICK, 2
            HIT HAT, 2
            HIT HAT, 2
            HIT HAT, 2
            HIT KICK, 2
            HIT HAT, 2
            HIT HAT, 2
            HIT OHAT, 2
            HIT KICK, 2
            HIT HAT, 2
            HIT SNARE, 2
            HIT HAT, 2
            HIT SNARE, 2
            HIT SNARE, 1
            HIT SNARE, 1
            HIT SNARE, 2
            HIT SNARE, 2
            END
s1_drums:
            BEAT
            BEAT
            END
s1_drums_fill:
            BEAT
            HIT KICK, 2
            HIT HAT, 2
            HIT SNARE, 2
            HIT HAT, 2
            HIT SNARE, 1
            HIT SNARE, 1
            HIT SNARE, 2
            HIT SNARE, 1
            HIT SNARE, 1
            HIT OHAT, 2
            END

; ---- song 2: patterns ------------------------------------------------------
; Bass in a 3-3-2 figure with the octave and the fifth.
.macro BASS332 root, fifth
            N root, 3
            N root, 3
            N root, 2
            N root+12, 2
            N root, 2
            N fifth, 2
            N root+12, 2
.endmacro
.macro HALFBEAT kick, snare, hat    ; one bar of the half-time groove
            HIT kick, 4
            HIT hat, 2
            HIT hat, 2
            HIT snare, 4
            HIT hat, 2
            HIT kick, 2
.endmacro
.macro HALFFILL kick, snare, hat
            HIT kick, 4
            HIT hat, 2
            HIT hat, 2
            HIT snare, 4
            HIT snare, 2
            HIT snare, 1
            HIT snare, 1
.endmacro

s2_bass_dm_bb:
            I BASS16
            BASS332 D2, A2
            BASS332 Bb1, F2
            END
s2_bass_f_c:
            I BASS16
            BASS332 F2, C3
            BASS332 C2, G2
            END
; The 64 kHz clock reaches down to B2 only, so here the bass climbs to
; the chord's third and the Bb and A chords stand on their thirds.
.macro BASS332UP root, fifth, up
            N root, 3
            N root, 3
            N root, 2
            N up, 2
            N root, 2
            N fifth, 2
            N up, 2
.endmacro
s2_bass_gm_bb:
            I BASS
            BASS332UP G3, D3, Bb3
            BASS332UP D3, F3, Bb3
            END
s2_bass_c_a:
            I BASS
            BASS332UP C3, G3, E3
            BASS332UP Cs3, E3, A3
            END

s2_pad_dm_bb:                                   ; 15 kHz counter-line
            I PAD15
            N F3,8
            N A3,8
            N F3,8
            N D4,8
            END
s2_pad_f_c:
            I PAD15
            N A3,8
            N C4,8
            N G3,8
            N E3,8
            END

s2_lead_a1: I LEADB                             ; Dm | Bb
            N D5,4
            N F5,2
            N A5,2
            N G5,4
            N F5,2
            N E5,2
            N D5,6
            N C5,2
            N Bb4,4
            N D5,4
            END
s2_lead_a2: I LEADB                             ; F | C
            N C5,4
            N F5,2
            N A5,2
            N G5,4
            N F5,2
            N G5,2
            N E5,8
            N C5,4
            N E5,2
            N G5,2
            END
s2_lead_a3: I LEADB                             ; Dm | Bb
            N A5,4
            N G5,2
            N F5,2
            N E5,2
            N F5,2
            N D5,4
            N F5,6
            N D5,2
            N Bb4,4
            N C5,4
            END
s2_lead_a4: I LEADB                             ; F | C
            N A4,4
            N C5,2
            N F5,2
            N E5,4
            N C5,4
            N E5,6
            N D5,2
            N E5,4
            N C5,4
            END

; The filtered lead: the pulses of the high-pass output fall on both edges
; of channel 1's square wave, so they sound an octave above the note.
s2_filter_1:
            I FLEAD                             ; Gm | Bb
            N G4,4
            N Bb4,4
            N D5,4
            N C5,2
            N Bb4,2
            N A4,4
            N F4,4
            N D4,4
            N F4,4
            END
s2_filter_2:
            I FLEAD                             ; C | A
            N G4,6
            N E4,2
            N C4,4
            N E4,4
            N E4,8
            N Cs4,4
            N E4,4
            END

s2_drums15:
            HALFBEAT KICK15, SNARE15, HAT
            HALFBEAT KICK15, SNARE15, HAT
            END
s2_drums15_fill:
            HALFBEAT KICK15, SNARE15, HAT
            HALFFILL KICK15, SNARE15, HAT
            END
s2_drums9:
            HALFBEAT KICK, SNARE, MHAT
            HALFBEAT KICK, SNARE, MHAT
            END
s2_drums9_fill:
            HALFBEAT KICK, SNARE, MHAT
            HALFFILL KICK, SNARE, MHAT
            END
s2_drums:
            HALFBEAT KICK, SNARE, HAT
            HALFBEAT KICK, SNARE, OHAT
            END
s2_drums_fill:
            HALFBEAT KICK, SNARE, HAT
            HALFFILL KICK, SNARE, OHAT
            END
