#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/ from built tune files.

Usage: fuzz/make_corpus.py QEM_FILE...   (for example the test fixtures and the
demo tunes of a default build: build/default/**/*.qem)

The corpora are committed; run this again after the fixtures or the input
layouts of the drivers (fuzz/engine_input.cpp, fuzz/chip_input.cpp) change.
"""
import hashlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, data):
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


def main(paths):
    for text in LOADER_TEXTS:
        write("loader", text)
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        write("loader", data)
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
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
