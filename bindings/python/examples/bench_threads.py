# SPDX-License-Identifier: MIT
"""Renders songs in two threads at once and one after the other, and prints
the times: the GIL is released while a player renders, so the two threads
overlap. A figure to read, not a test.

    python3 examples/bench_threads.py [TUNE] [SECONDS]
"""
import pathlib
import sys
import threading
import time

import velmo

tune = sys.argv[1] if len(sys.argv) > 1 else str(pathlib.Path(__file__).resolve().parents[3] / "tunes/demo.qem")
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 300.0


def render(frames_out, index):
    with velmo.Player(tune) as player:
        player.select_song(0)                        # no end: render exactly `seconds`
        left = int(seconds * player.rate)
        done = 0
        while left > 0:
            n = len(player.render(min(left, 44100)))
            done += n
            left -= n
        frames_out[index] = done


def timed(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def serial():
    out = [0, 0]
    render(out, 0)
    render(out, 1)


def parallel():
    out = [0, 0]
    threads = [threading.Thread(target=render, args=(out, i)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


serial_best = min(timed(serial) for _ in range(3))
parallel_best = min(timed(parallel) for _ in range(3))
print(f"{tune}: two renders of {seconds:g} s of song each, best of 3")
print(f"  one after the other: {serial_best:.3f} s")
print(f"  in two threads:      {parallel_best:.3f} s  ({serial_best / parallel_best:.2f}x)")
