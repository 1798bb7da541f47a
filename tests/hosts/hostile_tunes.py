#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes mutated tune files for the hosts' hostile-input tests.

Usage: tests/hosts/hostile_tunes.py OUT_DIR [COUNT] [SEED]

Takes the bundled tunes (tunes/*.qem) and the loader's fuzz corpus
(fuzz/corpus/loader/) and writes COUNT files (default 200) into OUT_DIR,
named NNN-MUTATION.qem. The same COUNT and SEED (default 24) always give the
same bytes: the mutations come from one seeded generator and the sources are
read in a fixed order. The mutations are those a damaged or hostile file
shows: flipped and inserted bytes, cut files, header lines with values out of
range or missing, segments whose addresses overlap, run backwards or reach
past the file's end, and 6502 code that loops for ever, halts the processor
or writes all over memory.
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def sources():
    paths = sorted(os.path.join(ROOT, "tunes", n) for n in os.listdir(os.path.join(ROOT, "tunes")) if n.endswith(".qem"))
    corpus = os.path.join(ROOT, "fuzz", "corpus", "loader")
    paths += sorted(os.path.join(corpus, n) for n in os.listdir(corpus))
    out = []
    for p in paths:
        with open(p, "rb") as f:
            data = f.read()
        if data.startswith(b"QEM"):
            out.append(data)
    return out


def split(data):
    """The header's lines (without their ends) and the binary part from the first $FFFF on."""
    at = data.find(b"\xff\xff")
    if at < 0:
        at = len(data)
    return data[:at].splitlines(), data[at:]


def join(lines, binary, end=b"\n"):
    return b"".join(line + end for line in lines) + binary


def segments(binary):
    """(offset of the start address, start, end) for each segment of the binary part."""
    out, at = [], 0
    while at + 4 <= len(binary):
        if binary[at:at + 2] == b"\xff\xff":
            at += 2
            if at + 4 > len(binary):
                break
        start = binary[at] | binary[at + 1] << 8
        end = binary[at + 2] | binary[at + 3] << 8
        out.append((at, start, end))
        if end < start:
            break
        at += 4 + end - start + 1
    return out


def word(v):
    return bytes([v & 0xFF, (v >> 8) & 0xFF])


VALUES = {
    b"SONGS": [b"0", b"1", b"3", b"255", b"256", b"1025", b"65535", b"65536", b"-1", b"4294967297", b"x", b""],
    b"DEFSONG": [b"0", b"1", b"2", b"65535", b"70000", b"-3", b"z"],
    b"TIME": [b"0:00", b"00:00.001", b"99:59", b"59:59.999", b"9999:00", b"0:38 LOOP", b"1:-5", b":", b"0:99",
              b"1:00.5.5"],
    b"TYPE": [b"B", b"C", b"D", b"S", b"X", b"b", b"", b"BB"],
    b"INIT": [b"0000", b"FFFF", b"10000", b"D200", b"00FF", b"$2000", b"xyz", b""],
    b"PLAYER": [b"0000", b"FFFF", b"10000", b"D20A", b"0100", b"zz", b""],
    b"MUSIC": [b"0000", b"FFFF", b"1000", b"D000", b"q"],
    b"FASTPLAY": [b"0", b"1", b"2", b"78", b"156", b"312", b"65535", b"-1", b"x"],
    b"STEREO": [b""],
    b"NAME": [b"\xff\xfe", b"\x00", b"\"", b"\"\"\"", b"x" * 300],
}


def header_value(rng, lines, binary):
    key = rng.choice(sorted(VALUES))
    value = rng.choice(VALUES[key])
    line = key + (b" " + value if value else b"")
    for i, l in enumerate(lines):
        if l.split(b" ")[0] == key:
            lines[i] = line
            return join(lines, binary), "value-" + key.decode().lower()
    lines.insert(rng.randrange(1, len(lines) + 1), line)
    return join(lines, binary), "add-" + key.decode().lower()


def drop_line(rng, lines, binary):
    if len(lines) > 1:
        del lines[rng.randrange(1, len(lines))]
    return join(lines, binary), "drop-line"


def repeat_line(rng, lines, binary):
    i = rng.randrange(len(lines))
    for _ in range(rng.choice([1, 2, 50])):
        lines.insert(i, lines[i])
    return join(lines, binary), "repeat-line"


def line_ends(rng, lines, binary):
    return join(lines, binary, rng.choice([b"\r\n", b"\r", b"\n\n", b"\x00\n", b" \n"])), "line-ends"


def flip_bytes(rng, data):
    data = bytearray(data)
    for _ in range(rng.choice([1, 2, 4, 16])):
        i = rng.randrange(len(data))
        data[i] ^= 1 << rng.randrange(8) if rng.random() < 0.5 else rng.randrange(1, 256)
    return bytes(data), "flip"


def flip_binary(rng, lines, binary):
    data = bytearray(binary)
    for _ in range(rng.choice([1, 3, 8, 32])):
        if data:
            data[rng.randrange(len(data))] = rng.randrange(256)
    return join(lines, bytes(data)), "flip-code"


def cut(rng, data):
    return data[:rng.randrange(len(data))], "cut"


def insert_bytes(rng, data):
    i = rng.randrange(len(data) + 1)
    filler = rng.choice([bytes(rng.randrange(256) for _ in range(rng.randrange(1, 64))), b"\xff\xff", b"\x00" * 300])
    return data[:i] + filler + data[i:], "insert"


def segment_addresses(rng, lines, binary):
    segs = segments(binary)
    if not segs:
        return join(lines, binary + b"\xff\xff" + word(0x2000) + word(0xFFFF)), "segment-past-end"
    at, start, end = rng.choice(segs)
    kind = rng.choice(["backwards", "past-end", "wrap", "io", "zero-page", "whole-memory"])
    if kind == "backwards":
        start, end = end + 1, start
    elif kind == "past-end":
        end = min(0xFFFF, end + rng.choice([1, 100, 0x4000]))
    elif kind == "wrap":
        start, end = 0xFFF0, 0x0010
    elif kind == "io":
        start, end = 0xD200, 0xD200 + (end - start)
    elif kind == "zero-page":
        start, end = 0x0000, end - start
    else:
        start, end = 0x0000, 0xFFFF
    data = bytearray(binary)
    data[at:at + 4] = word(start) + word(end & 0xFFFF)
    return join(lines, bytes(data)), "segment-" + kind


# 6502 code placed at the player's or init's address: loops for ever, halts
# the processor, runs off into memory, writes a page over and over, or
# returns at once.
CODE = {
    "spin": lambda a: b"\x4c" + word(a),                       # JMP to itself
    "halt": lambda a: b"\x02",                                  # an opcode that halts the processor
    "brk": lambda a: b"\x00\x00",                               # BRK through an empty vector
    "stack": lambda a: b"\x20" + word(a),                       # JSR to itself: the stack runs over
    "fill": lambda a: b"\xa2\x00\x9d\x00\x20\xe8\xd0\xfa\x4c" + word(a),  # STA $2000,X for ever
    "rts": lambda a: b"\x60",
    "sei-spin": lambda a: b"\x78\x4c" + word(a + 1),
}


def hostile_code(rng, lines, binary):
    keys = {l.split(b" ")[0]: l for l in lines}
    key = rng.choice([k for k in (b"PLAYER", b"INIT") if k in keys] or [b"PLAYER"])
    try:
        address = int(keys.get(key, b"PLAYER 2003").split(b" ")[1], 16)
    except (ValueError, IndexError):
        address = 0x2003
    name = rng.choice(sorted(CODE))
    code = CODE[name](address)
    segment = b"\xff\xff" + word(address) + word(address + len(code) - 1) + code
    return join(lines, binary + segment), "code-" + name + "-" + key.decode().lower()


def splice(rng, lines, binary, others):
    other_lines, other_binary = split(rng.choice(others))
    if rng.random() < 0.5:
        return join(lines, other_binary), "splice-binary"
    return join(other_lines[:rng.randrange(1, len(other_lines) + 1)] + lines[rng.randrange(len(lines)):], binary), "splice-header"


def mutate(rng, data, others):
    lines, binary = split(data)
    # A file without header lines takes only the mutations of its bytes.
    pick = rng.randrange(11) if lines else rng.choice([4, 6, 7])
    if pick == 0:
        return header_value(rng, lines, binary)
    if pick == 1:
        return drop_line(rng, lines, binary)
    if pick == 2:
        return repeat_line(rng, lines, binary)
    if pick == 3:
        return line_ends(rng, lines, binary)
    if pick == 4:
        return flip_bytes(rng, data)
    if pick == 5:
        return flip_binary(rng, lines, binary)
    if pick == 6:
        return cut(rng, data)
    if pick == 7:
        return insert_bytes(rng, data)
    if pick == 8:
        return segment_addresses(rng, lines, binary)
    if pick == 9:
        return hostile_code(rng, lines, binary)
    return splice(rng, lines, binary, others)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip())
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 24)
    tunes = sources()
    os.makedirs(out, exist_ok=True)
    for n in range(count):
        data, names = rng.choice(tunes), []
        # One to three mutations on top of each other.
        for _ in range(rng.choice([1, 1, 1, 2, 3])):
            data, name = mutate(rng, data, tunes)
            names.append(name)
            if not data:
                break
        with open(os.path.join(out, "%03d-%s.qem" % (n, "+".join(names))), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
