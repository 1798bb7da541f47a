#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: builds Velmo if needed and renders the bundled demo tune.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
# The tool and everything else `cmake --install build/default` installs.
cmake --build --preset default -j"$(nproc)" --target velmo_installable >/dev/null
velmo=build/default/apps/velmo
out=build/demo.wav
"$velmo" info tunes/demo.qem
"$velmo" render tunes/demo.qem -o "$out" --fade 3
echo "velmo: wrote $out ($(stat -c %s "$out") bytes, 44100 Hz 16-bit stereo)"
