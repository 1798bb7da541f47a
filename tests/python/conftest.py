# SPDX-License-Identifier: MIT
# Fixtures for the Python package's tests: the bundled tunes and the
# library's own PCM, from pcm_reference (a C program linked to the library).
import functools
import os
import pathlib
import subprocess

import numpy as np
import pytest

TUNES = pathlib.Path(os.environ.get("VELMO_TUNES", pathlib.Path(__file__).resolve().parents[2] / "tunes"))
REFERENCE = os.environ.get("VELMO_PCM_REFERENCE")
EXAMPLES = pathlib.Path(os.environ.get("VELMO_EXAMPLES",
                                       pathlib.Path(__file__).resolve().parents[2] / "bindings/python/examples"))

DEMO = TUNES / "demo.qem"
STEREO = TUNES / "stereo.qem"


@functools.lru_cache(maxsize=None)
def reference_pcm(tune, song, exact, fmt="s16", block=4096, mask=0xFF):
    """The library's PCM for a song over its default length, as an array of
    shape (frames, 2), rendered by pcm_reference in calls of `block` frames."""
    if not REFERENCE:
        pytest.skip("VELMO_PCM_REFERENCE not set (the ctest run sets it)")
    out = subprocess.run([REFERENCE, str(tune), str(song), "exact" if exact else "click-free", fmt, str(block),
                          str(mask)], check=True, stdout=subprocess.PIPE).stdout
    samples = np.frombuffer(out, dtype=np.float32 if fmt == "f32" else np.int16)
    return samples.reshape(-1, 2)


@pytest.fixture
def demo_bytes():
    return DEMO.read_bytes()
