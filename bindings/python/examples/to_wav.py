# SPDX-License-Identifier: MIT
"""Renders a song of a QEM tune to a WAV file: to_wav.py TUNE OUT.wav [SONG]

SONG counts from 0; without it, the tune's default song. The song plays for
the library's length with its fade, through the click-free output stage."""
import sys
import wave

import velmo

tune, out = sys.argv[1], sys.argv[2]
song = int(sys.argv[3]) if len(sys.argv) > 3 else None

with velmo.Player(tune) as player, wave.open(out, "wb") as wav:
    player.play_song(song)
    wav.setnchannels(2)
    wav.setsampwidth(2)
    wav.setframerate(player.rate)
    for block in player.blocks():
        wav.writeframes(block.astype("<i2").tobytes())
    print(f"{player.info.title or tune}: {player.end.length:.1f} s", file=sys.stderr)
