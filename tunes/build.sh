#!/bin/sh
# SPDX-License-Identifier: MIT
# Re-assemble the committed tunes from their sources (needs ca65 and ld65).
set -e
here=$(cd "$(dirname "$0")" && pwd)
cfg="$here/../cmake/qem.cfg"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for tune in demo stereo; do
  ca65 -I "$here" -o "$tmp/$tune.o" "$here/$tune.s"
  ld65 -C "$cfg" -o "$here/$tune.qem" "$tmp/$tune.o"
  echo "$tune.qem: $(wc -c < "$here/$tune.qem") bytes"
done
