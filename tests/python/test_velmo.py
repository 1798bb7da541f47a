# SPDX-License-Identifier: MIT
# The Python package against the library itself: PCM, the song's end,
# seeking, voices, the info record and the errors.
import pathlib
import subprocess
import sys
import threading
import wave

import numpy as np
import pytest

import velmo
from conftest import DEMO, EXAMPLES, STEREO, reference_pcm

RATE = 44100
SONGS = [(DEMO, 0), (DEMO, 1), (STEREO, 0)]


def whole_song(player, frames=4096, render=None):
    render = render or player.render
    blocks = []
    while True:
        block = render(frames)
        if len(block) == 0:
            return np.concatenate(blocks)
        blocks.append(block)


def played(tune, song, exact=False, **kwargs):
    player = velmo.Player(tune, exact=exact, **kwargs)
    player.play_song(song)
    return player


# ---- PCM ---------------------------------------------------------------------

@pytest.mark.parametrize("exact", [False, True], ids=["click-free", "exact"])
@pytest.mark.parametrize("tune,song", SONGS, ids=["demo-0", "demo-1", "stereo-0"])
def test_pcm_is_the_librarys(tune, song, exact):
    with played(tune, song, exact) as player:
        assert player.exact == exact
        pcm = whole_song(player)
        length = player.length(song)
    expected = reference_pcm(tune, song, exact)
    assert pcm.dtype == np.int16 and pcm.shape[1] == 2
    assert len(pcm) == round(length.length * RATE)
    np.testing.assert_array_equal(pcm, expected)


def test_the_stages_differ_and_click_free_is_the_default():
    exact = reference_pcm(DEMO, 0, True)
    click_free = reference_pcm(DEMO, 0, False)
    assert not np.array_equal(exact, click_free)
    with velmo.Player(DEMO) as player:
        assert not player.exact
        player.play_song(0)
        np.testing.assert_array_equal(player.render(8192), click_free[:8192])


@pytest.mark.parametrize("tune,song,exact", [(DEMO, 1, False), (STEREO, 0, True)])
def test_float_pcm_is_the_librarys(tune, song, exact):
    with played(tune, song, exact) as player:
        pcm = whole_song(player, render=player.render_float)
    assert pcm.dtype == np.float32
    np.testing.assert_array_equal(pcm, reference_pcm(tune, song, exact, "f32"))


@pytest.mark.parametrize("source", [str, pathlib.Path, lambda p: p.read_bytes(),
                                    lambda p: bytearray(p.read_bytes()), lambda p: memoryview(p.read_bytes())],
                         ids=["str", "Path", "bytes", "bytearray", "memoryview"])
def test_a_tune_from_a_path_or_bytes(source):
    with velmo.Player(source(DEMO)) as player:
        player.play_song(1)
        np.testing.assert_array_equal(player.render(20000), reference_pcm(DEMO, 1, False)[:20000])


def test_default_song_and_blocks():
    with velmo.Player(DEMO) as player:
        player.play_song()                       # the default song (0 for demo.qem)
        assert player.song == player.info.default_song == 0
        sizes = [len(block) for block in player.blocks(frames=10000)]
    total = len(reference_pcm(DEMO, 0, False))
    assert sum(sizes) == total
    assert sizes[:-1] == [10000] * (len(sizes) - 1) and 0 < sizes[-1] <= 10000


def test_players_in_threads_give_the_librarys_pcm():
    results = {}

    def work(key, tune, song):
        with played(tune, song) as player:
            results[key] = whole_song(player)

    threads = [threading.Thread(target=work, args=(i, tune, song)) for i, (tune, song) in enumerate(SONGS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i, (tune, song) in enumerate(SONGS):
        np.testing.assert_array_equal(results[i], reference_pcm(tune, song, False))


def test_one_player_shared_by_threads_takes_turns():
    # Calls on one player from several threads are serialised: the blocks
    # taken together are the song, in some order of whole blocks.
    with played(DEMO, 0) as player:
        blocks = []
        lock = threading.Lock()

        def work():
            while True:
                block = player.render(4096)
                if len(block) == 0:
                    return
                with lock:
                    blocks.append(block)

        threads = [threading.Thread(target=work) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    expected = reference_pcm(DEMO, 0, False)
    assert sum(len(b) for b in blocks) == len(expected)
    assert sorted(bytes(b) for b in blocks) == sorted(bytes(expected[i:i + 4096])
                                                      for i in range(0, len(expected), 4096))


# ---- The song's end ------------------------------------------------------------

def test_the_song_ends():
    with played(DEMO, 0) as player:
        end = player.end
        assert (end.length, end.fade, end.source, end.ended) == (38.0, 0.0, "stated", False)
        total = 38 * RATE
        assert len(player.render(total - 1000)) == total - 1000
        assert not player.ended
        last = player.render(4096)
        assert last.shape == (1000, 2)           # fewer rows at the end
        assert player.ended and player.end.ended
        assert player.render(4096).shape == (0, 2)
        assert player.render_float(10).shape == (0, 2)
        assert player.tell() == 38.0


def test_a_looping_song_ends_with_the_librarys_fade():
    with velmo.Player(DEMO) as player:
        length = player.length(1)
        assert length.source == "loop" and length.fade == 10.0 and length.stated is None
        assert length.detection.kind == "loop" and length.detection.loop_length > 0
        player.play_song(1)
        end = player.end
        assert (end.length, end.fade, end.source) == (length.length, length.fade, length.source)


def test_select_song_has_no_end():
    with velmo.Player(DEMO) as player:
        player.select_song(0)
        assert player.end.length is None and player.end.source is None
        assert len(player.render(40 * RATE)) == 40 * RATE   # past the stated 38 s
        assert not player.ended


def test_the_end_at_another_rate():
    with velmo.Player(DEMO) as player:
        assert player.rate == RATE
        player.rate = 48000
        assert player.rate == 48000
        player.play_song(0)
        assert len(whole_song(player)) == 38 * 48000
        assert player.tell() == 38.0


# ---- Seeking ----------------------------------------------------------------------

@pytest.mark.parametrize("exact", [False, True], ids=["click-free", "exact"])
@pytest.mark.parametrize("seconds", [20.0, 65.5], ids=["middle", "in-the-fade"])
def test_seek_gives_the_straight_render(seconds, exact):
    expected = reference_pcm(DEMO, 1, exact)
    with played(DEMO, 1, exact) as player:
        player.render(5 * RATE)
        player.seek(seconds)
        assert player.tell() == seconds
        start = round(seconds * RATE)
        np.testing.assert_array_equal(player.render(RATE), expected[start:start + RATE])
        assert player.tell() == pytest.approx(seconds + 1.0, abs=0.001)
        player.seek(1.0)                             # backward
        np.testing.assert_array_equal(player.render(4096), expected[RATE:RATE + 4096])


def test_seek_at_the_end_leaves_nothing():
    with played(DEMO, 0) as player:
        player.seek(38.0)
        assert player.render(100).shape == (0, 2)
        player.seek(10.0)
        assert len(player.render(100)) == 100


# ---- Voices -------------------------------------------------------------------------

@pytest.mark.parametrize("exact", [False, True], ids=["click-free", "exact"])
@pytest.mark.parametrize("tune,voices,mask", [(DEMO, [1], 0xFD), (DEMO, [0, 2, 3], 0xF2), (STEREO, [0, 5, 6], 0x9E)])
def test_muted_voices_are_the_librarys_mask(tune, voices, mask, exact):
    with played(tune, 0, exact) as player:
        player.mute(voices)
        assert player.voice_mask == mask
        pcm = whole_song(player)
    expected = reference_pcm(tune, 0, exact, mask=mask)
    assert not np.array_equal(expected, reference_pcm(tune, 0, exact))
    np.testing.assert_array_equal(pcm, expected)


def test_voice_count_solo_and_unmute():
    with velmo.Player(DEMO) as mono, velmo.Player(STEREO) as stereo:
        assert (mono.voices, stereo.voices) == (4, 8)
        stereo.solo([4, 7])
        assert stereo.voice_mask == 0x90
        stereo.mute(7, muted=False)
        assert stereo.voice_mask == 0x90
        stereo.unmute(0)
        assert stereo.voice_mask == 0x91
        stereo.unmute()
        assert stereo.voice_mask == 0xFF
        stereo.voice_mask = 0x0F                      # the first chip only: the right side is silent
        stereo.play_song(0)
        stereo.exact = True
        right = whole_song(stereo)[:, 1]
        assert (right == -16384).all()
        with pytest.raises(velmo.Error, match="invalid argument"):
            mono.mute(4)                              # a mono tune has voices 0 to 3


# ---- Info ----------------------------------------------------------------------------

def test_info_of_the_bundled_tunes():
    with velmo.Player(DEMO) as demo, velmo.Player(STEREO) as stereo:
        d, s = demo.info, stereo.info
    assert (d.title, d.author, d.date, d.type) == ("Morning Circuit / Night Wires", "Velmo team", "2026", "B")
    assert (d.songs, d.default_song, d.stereo, d.stated_lengths) == (2, 0, False, [38.0, None])
    assert (d.init_address, d.player_address, d.music_address, d.fastplay) == (0x2000, 0x2003, None, None)
    assert (s.title, s.stereo, s.songs, s.stated_lengths) == ("Two Rooms", True, 1, [13.0])
    assert d.tags == {} and d.problem is None
    assert velmo.read_info(DEMO) == d
    assert velmo.read_info(STEREO.read_bytes()) == s


def test_decoded_tags(demo_bytes):
    header = (b'NAME Caf\xe9\n'                           # Latin-1
              b'COMPOSER  "Jos\xc3\xa9" \n'                # UTF-8, spaces and quotes around
              b'SOURCE disk\n'
              b'COMPOSER later\n')                        # a repeated key: the later line wins
    tune = demo_bytes.replace(b"NAME Morning Circuit / Night Wires\n", header)
    with velmo.Player(tune) as player:
        info = player.info
    assert info.title == "Café"
    assert info.tags == {"COMPOSER": "later", "SOURCE": "disk"}
    assert list(info.tags) == ["COMPOSER", "SOURCE"]
    assert (b"NAME", b"Caf\xe9") in info.header          # the header's own bytes
    assert info.author == "Velmo team"


def test_a_tune_that_cannot_start_is_described(demo_bytes):
    info = velmo.read_info(demo_bytes.replace(b"INIT 2000\n", b""))
    assert info.problem == "TYPE B needs INIT" and info.init_address is None


# ---- Errors ----------------------------------------------------------------------------

BAD_TUNES = [
    ("empty", lambda d: b"", "first line must be QEM"),
    ("not-qem", lambda d: b"hello\n" + d, "first line must be QEM"),
    ("no-type", lambda d: d.replace(b"TYPE B\n", b""), "no usable TYPE line"),
    ("unknown-type", lambda d: d.replace(b"TYPE B\n", b"TYPE Q\n"), "no usable TYPE line"),
    ("no-init", lambda d: d.replace(b"INIT 2000\n", b""), "TYPE B needs INIT"),
    ("no-player", lambda d: d.replace(b"PLAYER 2003\n", b""), "TYPE B needs PLAYER"),
]


@pytest.mark.parametrize("make,text", [c[1:] for c in BAD_TUNES], ids=[c[0] for c in BAD_TUNES])
def test_bad_tunes_raise_the_librarys_text(demo_bytes, make, text, tmp_path):
    data = make(demo_bytes)
    path = tmp_path / "bad.qem"
    path.write_bytes(data)
    for source in (data, path):
        with pytest.raises(velmo.Error) as caught:
            velmo.Player(source)
        assert str(caught.value) == caught.value.text == text
        assert caught.value.status > 0


def test_errors(tmp_path):
    assert issubclass(velmo.Error, Exception)
    with pytest.raises(velmo.Error, match="^cannot open file$"):
        velmo.Player(tmp_path / "missing.qem")
    with pytest.raises(velmo.Error, match="^cannot open file$"):
        velmo.read_info(tmp_path / "missing.qem")
    with pytest.raises(TypeError):
        velmo.Player(42)
    with velmo.Player(DEMO) as player:
        cases = [
            (lambda: player.play_song(2), "no such song"),
            (lambda: player.select_song(-1), "no such song"),
            (lambda: player.length(5), "no such song"),
            (lambda: player.seek(-1.0), "invalid argument"),
            (lambda: player.seek(float("nan")), "invalid argument"),
            (lambda: setattr(player, "rate", 5), "invalid argument"),
            (lambda: setattr(player, "voice_mask", 0x100), "invalid argument"),
            (lambda: player.render(-1), "invalid argument"),
        ]
        for call, text in cases:
            with pytest.raises(velmo.Error) as caught:
                call()
            assert caught.value.text == text
        assert player.rate == RATE and player.voice_mask == 0xFF and player.song == 0
    assert player.closed
    with pytest.raises(ValueError, match="closed"):
        player.render(10)
    player.close()                                  # closing again is harmless


# ---- The example ---------------------------------------------------------------------------

@pytest.mark.parametrize("song,args", [(0, []), (1, ["1"])], ids=["default-song", "song-1"])
def test_to_wav_example(tmp_path, song, args):
    out = tmp_path / "song.wav"
    subprocess.run([sys.executable, str(EXAMPLES / "to_wav.py"), str(DEMO), str(out), *args], check=True)
    with wave.open(str(out), "rb") as wav:
        assert (wav.getnchannels(), wav.getsampwidth(), wav.getframerate()) == (2, 2, RATE)
        frames = wav.readframes(wav.getnframes())
    expected = reference_pcm(DEMO, song, False)
    np.testing.assert_array_equal(np.frombuffer(frames, dtype="<i2").reshape(-1, 2), expected)
