#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora in fuzz/corpus/ from built tune files.

Usage: fuzz/make_corpus.py [--only TARGET] QEM_FILE...   (for example the test
fixtures and the demo tunes of a default build: build/default/**/*.qem);
--only writes the seeds of one target (loader, engine, chip or api).

The corpora are committed; run this again after the fixtures or the input
layouts of the drivers (fuzz/engine_input.cpp, fuzz/chip_input.cpp, fuzz/api_input.cpp) change.
"""
import hashlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


ONLY = None


def write(target, data):
    if ONLY is not None and target != ONLY:
        return
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def op(kind, parameter=0, value=0):
    return bytes([kind, parameter]) + struct.pack("<I", value & 0xFFFFFFFF)


def engine_input(template, option, ops, body):
    return bytes([template, option, len(ops)]) + b"".join(ops) + body


# Render picks of fuzz/engine_input.cpp's size table.
R0, R1, R3, R2940, R2941, R2944, R10584 = 0, 1, 3, 10, 11, 13, 17
NULL_BUFFER = 0x80
RENDER, SEEK, SEEK_SONG, REOPEN, CLOSE, SEEK_END = 0, 3, 4, 5, 6, 7
SECOND = 8  # operation on the second handle slot

SESSIONS = [
    [op(RENDER, R10584), op(RENDER, R2941), op(SEEK, 0, 1000), op(RENDER, R2944)],
    [op(RENDER, R1), op(RENDER, R3), op(RENDER, R0), op(RENDER, R2940 | NULL_BUFFER), op(RENDER, R10584)],
    [op(SEEK_SONG, 2, 500), op(RENDER, R10584), op(SEEK, 0, 0xFFFFFFFF), op(RENDER, R2940)],
    [op(RENDER, R2940), op(REOPEN), op(RENDER, R10584), op(REOPEN | SECOND), op(RENDER, R2941),
     op(RENDER | SECOND, R2944), op(CLOSE), op(RENDER, R10584), op(REOPEN | SECOND, 1), op(RENDER | SECOND, R2940)],
]


def binary_part(data):
    """The segments of a tune file as (start, bytes) pairs."""
    at = data.find(b"\xff\xff")
    segments = []
    while at >= 0 and at + 4 <= len(data):
        if data[at:at + 2] == b"\xff\xff":
            at += 2
            continue
        start, end = struct.unpack("<HH", data[at:at + 4])
        length = ((end - start) & 0xFFFF) + 1
        segments.append((start, data[at + 4:at + 4 + length]))
        at += 4 + length
    return segments


def chip_inputs():
    def write_reg(reg, value, chip=0):
        return bytes([0 | chip << 3, reg, value])

    def run(cycles, chip=0):
        if cycles > 0xFFFF:
            return bytes([2 | 0x40 | chip << 3, (cycles // 16) >> 8, (cycles // 16) & 0xFF])
        return bytes([2 | chip << 3, cycles >> 8, cycles & 0xFF])

    seeds = []
    for arrangement in range(16):
        audctl = arrangement << 3
        for extra in (0x00, 0x01, 0x06, 0x80):
            body = write_reg(8, audctl | extra)
            for c in range(4):
                body += write_reg(2 * c, 3 + 17 * c) + write_reg(2 * c + 1, (0xA8, 0x88, 0x28, 0xC6)[c])
            body += run(114) * 4 + run(35568) + bytes([4, 0, 0]) + run(200000)
            seeds.append(bytes([0]) + body)
    stereo = bytes([1]) + write_reg(1, 0xAF) + write_reg(1, 0x1F, 1) + write_reg(14, 1) + run(114) + run(114, 1)
    stereo += bytes([6, 1, 0, 5, 10, 0, 7, 0, 0]) + run(1000)
    seeds.append(stereo)
    return seeds


# Header forms the loader treats specially.
LOADER_TEXTS = [
    b"QEM\r\nTYPE b\r\nINIT 0x2000\r\nPLAYER 2003\r\nSONGS 3\r\nDEFSONG 2\r\nTIME 02:30\r\nSTEREO\r\n"
    b"FASTPLAY 156\r\nAUTHORS x\r\n\xff\xff\x00\x20\x02\x20\x60\x60\x60\xff\xff\xfe\xff\x01\x00\x01\x02\x03\x04",
    b"QEM\rTYPE Sxyz\rMUSIC $1000\rPLAYER=1000\rTIME 3:25.5\r\xff\xff\x10\x30\x10\x30\xaa",
    b"QEM\nTYPE C\nPLAYER 10000\nSONGS 0\nTYPE X\nPLAY\xffER 1\n",
]


# Calls of fuzz/api_input.cpp: kind, a, b, value (kind bit 7: the second slot).
(API_OPEN, API_LOAD, API_CLOSE, API_SELECT, API_PLAY, API_RENDER, API_FLOAT, API_VOICES, API_SEEK, API_QUERY,
 API_MASK, API_RATE, API_STAGE, API_DETECT, API_LENGTH, API_INFO, API_SOLO, API_STRAIGHT, API_IN_PLACE) = range(19)
API_SLOT1 = 0x80


def call(kind, a=0, b=0, value=0):
    return bytes([kind, a]) + struct.pack("<HI", b & 0xFFFF, value & 0xFFFFFFFF)


def api_input(calls, tune):
    return bytes([len(calls)]) + b"".join(calls) + tune


# Valid sequences: each plays the tune the way an embedder would.
API_SESSIONS = [
    # The listener's way: the library's length (a bounded detection), the
    # click-free stage, renders to the end.
    [call(API_STAGE, 1), call(API_PLAY, 0x80, 0x0000 | (0 << 9), 3000), call(API_RENDER, 0, 4410),
     call(API_SEEK, 4, 0, 0), call(API_RENDER, 0, 4410), call(API_QUERY)],
    # A given length and fade at 48000 Hz, float and per-voice renders, a seek back.
    [call(API_RATE, 1), call(API_PLAY, 0, 2 | (2 << 3), 1500), call(API_FLOAT, 0, 2000),
     call(API_VOICES, 0xFE, 1000, 1), call(API_SEEK, 5, 0, 200), call(API_RENDER, 0, 3000), call(API_QUERY)],
    # Voice masks, select, seeks forward and back, detection and length.
    [call(API_MASK, 1, 0, 0x05), call(API_SELECT, 0), call(API_RENDER, 0, 735), call(API_SEEK, 5, 0, 900),
     call(API_DETECT, 0, 0x10 | 0x04, 2000 | (500 << 16)), call(API_LENGTH, 0, 0, 2500),
     call(API_SEEK, 5, 0, 100), call(API_VOICES, 0x1E, 735), call(API_IN_PLACE, 0), call(API_RENDER, 0, 1000)],
    # The second slot: a player without a tune, a load, a close and a reopen.
    [call(API_OPEN | API_SLOT1, 1), call(API_RENDER | API_SLOT1, 0, 100), call(API_LOAD | API_SLOT1),
     call(API_RENDER | API_SLOT1, 0, 882), call(API_RATE | API_SLOT1, 2), call(API_RENDER | API_SLOT1, 0, 800),
     call(API_CLOSE), call(API_RENDER, 0, 10), call(API_OPEN), call(API_INFO, 0, 0, 0xFFFFFFFF)],
    # The fresh pairs: voices against solo renders, a seek against the straight render.
    [call(API_SOLO, 0x01, 0x1234, 0), call(API_SOLO, 0x40 | 0x04, 0x0321, 2000), call(API_STRAIGHT, 0, 1500),
     call(API_STRAIGHT, 1, 700)],
]


def api_inputs(data):
    return [api_input(session, data) for session in API_SESSIONS]


def main(paths):
    for text in LOADER_TEXTS:
        write("loader", text)
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        write("loader", data)
        for seed in api_inputs(data):
            write("api", seed)
        for i, session in enumerate(SESSIONS):
            # The whole file as it is (body kind 3), with several sessions.
            write("engine", engine_input(0xC0, 0, session, data))
        code = [body for start, body in binary_part(data) if start == 0x2000]
        if code:
            # The code again under each header template: types, STEREO, FASTPLAY.
            for template in (0x00, 0x01, 0x02, 0x03, 0x04, 0x08 | 0x04, 0x18, 0x28, 0x38):
                write("engine", engine_input(template, 0x01, SESSIONS[0], code[0]))
    for data in chip_inputs():
        write("chip", data)


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--only":
        ONLY = args[1]
        args = args[2:]
    if not args:
        sys.exit(__doc__)
    main(args)
