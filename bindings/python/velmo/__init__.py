# SPDX-License-Identifier: MIT
"""Velmo: Atari 8-bit QEM tunes, played by running each tune's own 6502 code on
an emulated 6502 with one or two emulated POKEY chips, as numpy arrays.

    import velmo
    with velmo.Player("tunes/demo.qem") as player:
        player.play_song()                # the default song, the library's length and fade
        for block in player.blocks():     # int16 arrays of shape (frames, 2), 44100 Hz
            ...

Songs and voices count from 0. Every failure of the library raises velmo.Error
with the library's phrase ("first line must be QEM", "TYPE B needs INIT", ...).
"""
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

from ._error import Error
from . import _velmo

__all__ = ["Player", "Error", "Info", "Length", "Detection", "SongEnd", "read_info", "library_version"]

MAX_VOICES = _velmo.MAX_VOICES


@dataclass(frozen=True)
class Info:
    """What a tune's header says, as the library decodes it. Text is str (the
    library's UTF-8: a Latin-1 byte arrives as its character); lengths are
    seconds; values the header does not give are None."""

    type: str                                # "B", "C", "D" or "S"
    title: Optional[str]                     # NAME
    author: Optional[str]                    # AUTHOR
    date: Optional[str]                      # DATE
    tags: Dict[str, str]                     # every other header key, once, in file order
    songs: int
    default_song: int                        # counted from 0
    stereo: bool
    stated_lengths: List[Optional[float]]    # per song: its TIME line in seconds, or None
    songs_stated: bool = False
    defsong: Optional[int] = None            # the DEFSONG value as the header gives it
    time: Optional[int] = None               # the stated playing time in seconds
    player_address: Optional[int] = None
    music_address: Optional[int] = None
    init_address: Optional[int] = None
    fastplay: Optional[int] = None           # scanlines per player call
    header: List[Tuple[bytes, bytes]] = field(default_factory=list)  # the other header lines, as bytes
    info_text: bytes = b""                   # the loader's information text, as bytes
    problem: Optional[str] = None            # why the tune cannot start, or None


@dataclass(frozen=True)
class Detection:
    """What playing a song ahead found (times in seconds)."""

    kind: str                        # "loop", "silence" or "none"
    loop_start: Optional[float]
    loop_length: Optional[float]
    silence: Optional[float]
    searched: float


@dataclass(frozen=True)
class Length:
    """The length the library gives a song: play `length` seconds, the last
    `fade` of them fading out; `source` is "stated", "loop", "silence" or "default"."""

    length: float
    fade: float
    source: str
    stated: Optional[float]
    detection: Optional[Detection]


@dataclass(frozen=True)
class SongEnd:
    """The end of the song being played: None for a song without one."""

    length: Optional[float]
    fade: float
    source: Optional[str]
    ended: bool


def _info(values):
    return Info(**values)


def read_info(source) -> Info:
    """The header of a tune (a path or bytes) without a player: nothing runs."""
    return _info(_velmo.read_info(source))


def library_version() -> int:
    """The linked library's version: MAJOR * 10000 + MINOR * 100 + PATCH."""
    return _velmo.version()


class Player(_velmo._Player):
    """One emulated machine with one tune in it, from a path or bytes.

    By default the output goes through the library's click-free stage (silence
    at 0, no click at a song's start or end); exact=True gives the chips'
    output as it is. The player opens with song 0 playing without an end, as
    the library opens it; play_song() starts a song with the library's length
    and fade. render() and render_float() release the GIL: players in
    different threads render in parallel. A player may be shared between
    threads; its calls then take turns."""

    def __init__(self, source, exact: bool = False):
        super().__init__(source, exact)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        if self.closed:
            return "<velmo.Player closed>"
        return f"<velmo.Player song {self.song} of {self.songs}, {self.rate} Hz, {'exact' if self.exact else 'click-free'}>"

    @property
    def info(self) -> Info:
        return _info(self._info())

    def length(self, song: Optional[int] = None) -> Length:
        """The library's length for a song (default: the one playing); may play it ahead."""
        values = self._length(song)
        detection = values.pop("detection")
        return Length(detection=Detection(**detection) if detection else None, **values)

    @property
    def end(self) -> SongEnd:
        """Where the song being played ends, and whether the output got there."""
        return SongEnd(**self._end())

    def blocks(self, frames: int = 4096):
        """Renders the song being played block by block, `frames` rows each, until
        its end (the last block may be shorter). A song without an end (as
        select_song starts it) never ends: stop iterating yourself."""
        if frames <= 0:
            raise ValueError("frames must be positive")
        while True:
            block = self.render(frames)
            if len(block) == 0:
                return
            yield block

    def mute(self, voices, muted: bool = True):
        """Leaves the given voices (an int or an iterable of ints, from 0) out of
        the mix, or, with muted=False, lets them in again; the others stay as they are."""
        bits = self._bits(voices)
        self.voice_mask = (self.voice_mask & ~bits) if muted else (self.voice_mask | bits)

    def unmute(self, voices=None):
        """Lets the given voices into the mix again; None: every voice."""
        if voices is None:
            self.voice_mask = _velmo.ALL_VOICES
        else:
            self.mute(voices, muted=False)

    def solo(self, voices):
        """Hears only the given voices."""
        self.voice_mask = self._bits(voices)

    def _bits(self, voices) -> int:
        if isinstance(voices, int):
            voices = [voices]
        count = self.voices
        bits = 0
        for v in voices:
            if not 0 <= v < count:
                raise Error(f"{_velmo.status_text(_velmo.ERROR_ARGUMENT)}: voice {v} (the tune has {count})",
                            _velmo.ERROR_ARGUMENT)
            bits |= 1 << v
        return bits
