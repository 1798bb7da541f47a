; SPDX-License-Identifier: MIT
; "Two Rooms": a short piece for two sound chips, C major.
;   left  (first chip, $D200..):  lead, bass, kick and snare
;   right (second chip, $D210..): chord arpeggio, an echo of the lead three
;                                 rows late, hi-hats
; Both chips run the 64 kHz clock (AUDCTL $00).

NCH    = 8
NCHIP  = 2
NSONGS = 1
PATLEN = 32

.import __CODE_RUN__, __CODE_SIZE__

.include "engine.inc"
.include "kit.inc"

.segment "HEADER"
            QEM_HEADER_BEGIN
            .byte "STEREO", $0A
            .byte "SONGS 1", $0A
            .byte "TIME 0:13", $0A
            .byte "NAME Two Rooms", $0A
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
ECHO    = 8

inst_mode:  .byte MODE_64K, MODE_64K, MODE_64K, MODE_64K
            .byte MODE_DRUM, MODE_DRUM, MODE_DRUM, MODE_DRUM, MODE_64K
inst_ctl:   .byte $A0, $A0, $A0, $A0,  0, 0, 0, 0,  $A0
inst_vib:   .byte 16, 0, 0, 0,  0, 0, 0, 0,  16
inst_env_lo:
            .lobytes env_lead, env_bass, env_arp, env_arp
            .lobytes drum_kick, drum_snare, drum_hat, drum_ohat, env_echo
inst_env_hi:
            .hibytes env_lead, env_bass, env_arp, env_arp
            .hibytes drum_kick, drum_snare, drum_hat, drum_ohat, env_echo
inst_arp_lo:
            .lobytes arp_none, arp_none, arp_min, arp_maj
            .lobytes arp_none, arp_none, arp_none, arp_none, arp_none
inst_arp_hi:
            .hibytes arp_none, arp_none, arp_min, arp_maj
            .hibytes arp_none, arp_none, arp_none, arp_none, arp_none

env_lead:   .byte 12, 13, 12, 11, 11, 10, 10, 10, 9, 9, 9, 9, 8, $FF
env_echo:   .byte 8, 9, 8, 8, 7, 7, 7, 6, $FF
env_bass:   .byte 14, 13, 12, 11, 10, 10, 9, 9, 8, 8, 7, 7, 6, $FF
env_arp:    .byte 11, 10, 10, 9, 9, 8, 8, 7, 7, 6, 5, $FF

drum_kick:  .byte $8C,$08, $AF,$40, $AE,$60, $AC,$80, $AA,$A0, $A8,$C0
            .byte $A6,$E0, $A4,$FF, $A2,$FF, 0
drum_snare: .byte $8F,$10, $AC,$50, $8C,$10, $8B,$10, $89,$10, $88,$10
            .byte $86,$10, $85,$10, $83,$10, $82,$10, $81,$10, 0
drum_hat:   .byte $8A,$00, $87,$00, $84,$00, $82,$00, 0
drum_ohat:  .byte $8A,$00, $89,$00, $88,$00, $87,$00, $86,$00, $85,$00
            .byte $84,$00, $83,$00, $82,$00, $81,$00, 0

; ---- song ------------------------------------------------------------------
song_tab:   .word song1
song1:      .byte 5
            .word order, order

;                 AUDCTL    left: lead, bass, drums, -         right: arp, echo, hats, -
order:      ORDER2 $00, $00, lead_1, bass_c_am, kit, p_empty,   arp_c_am, echo_1, hats, p_empty
            ORDER2 $00, $00, lead_2, bass_f_g,  kit, p_empty,   arp_f_g,  echo_2, hats, p_empty
            ORDER2 $00, $00, lead_3, bass_c_am, kit, p_empty,   arp_c_am, echo_3, hats, p_empty
            ORDER2 $00, $00, lead_4, bass_f_g,  kit_fill, p_empty, arp_f_g, echo_4, hats_open, p_empty
            ORDER_END

p_empty:    R PATLEN
            END

; ---- melody: each phrase is played by the lead and, three rows late and
; softer, by the echo on the other side
.macro PHRASE_1                                 ; C | Am
            N E5,4
            N G5,4
            N C5,2
            N D5,2
            N E5,4
            N A4,4
            N C5,4
            N E5,6
            N D5,2
.endmacro
.macro PHRASE_2                                 ; F | G
            N C5,4
            N A4,2
            N C5,2
            N F5,4
            N E5,2
            N D5,2
            N D5,6
            N B4,2
            N G4,4
            N B4,4
.endmacro
.macro PHRASE_3                                 ; C | Am
            N G5,4
            N E5,2
            N G5,2
            N C5,4
            N E5,4
            N A5,4
            N G5,2
            N E5,2
            N C5,4
            N A4,4
.endmacro
.macro PHRASE_4                                 ; F | G
            N F5,4
            N E5,2
            N D5,2
            N C5,4
            N A4,4
            N B4,4
            N D5,4
            N G4,4
            N C5,4
.endmacro

lead_1:     I LEAD
            PHRASE_1
            END
lead_2:     I LEAD
            PHRASE_2
            END
lead_3:     I LEAD
            PHRASE_3
            END
lead_4:     I LEAD
            PHRASE_4
            END
; the echo's last three rows fall past the end of the pattern and are cut
echo_1:     I ECHO
            R 3
            PHRASE_1
            END
echo_2:     I ECHO
            R 3
            PHRASE_2
            END
echo_3:     I ECHO
            R 3
            PHRASE_3
            END
echo_4:     I ECHO
            R 3
            PHRASE_4
            END

bass_c_am:  I BASS
            BASSBAR C3, G3
            BASSBAR A3, E3
            END
bass_f_g:   I BASS
            BASSBAR F3, C3
            BASSBAR G3, D3
            END

arp_c_am:   ARPBAR ARPMAJ, C5
            ARPBAR ARPMIN, A4
            END
arp_f_g:    ARPBAR ARPMAJ, F4
            ARPBAR ARPMAJ, G4
            END

.macro KITBAR
            HIT KICK, 4
            HIT SNARE, 4
            HIT KICK, 2
            HIT KICK, 2
            HIT SNARE, 4
.endmacro
kit:        KITBAR
            KITBAR
            END
kit_fill:   KITBAR
            HIT KICK, 4
            HIT SNARE, 4
            HIT SNARE, 2
            HIT SNARE, 2
            HIT SNARE, 1
            HIT SNARE, 1
            HIT SNARE, 2
            END

.macro HATBAR last
            HIT HAT, 2
            HIT HAT, 2
            HIT OHAT, 2
            HIT HAT, 2
            HIT HAT, 2
            HIT HAT, 2
            HIT OHAT, 2
            HIT last, 2
.endmacro
hats:       HATBAR HAT
            HATBAR HAT
            END
hats_open:  HATBAR HAT
            HATBAR OHAT
            END
