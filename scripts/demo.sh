#!/usr/bin/env bash
# The main job: builds Velmo if needed and renders the bundled demo tune.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
exec build/default/apps/velmo info tunes/demo.qem
