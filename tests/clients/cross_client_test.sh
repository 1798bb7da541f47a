#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every client plays every song alike: the same songs (a stated length, a
# loop with its fade, a silent end; mono and stereo), in both output stages,
# through the tool, the GStreamer element, the Audacious plug-in and the
# page's WebAssembly engine give the same bytes from the first sample to the
# last, and the same title. At 48000 Hz the tool and the element, the
# clients that play at other rates, give the same bytes too.
#
#   cross_client_test.sh BUILD WEB_BUILD WORK
#     BUILD      the default build (build/default): the tool, the plug-ins,
#                the test fixtures
#     WEB_BUILD  the page's build (build/web): velmo.js and velmo.wasm
# Exit 77 (skipped) when a host program is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd) web=$(cd "$2" && pwd) work=$3
rm -rf "$work" && mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; exit 77; }

velmo=$build/apps/velmo
gst_dir=$build/hosts/gstreamer
aud_plugin=$(find "$build/hosts/audacious" -name 'velmo-audacious.so' -print -quit 2>/dev/null || true)
for p in gst-launch-1.0 gst-discoverer-1.0 audacious node pkg-config; do
  command -v "$p" >/dev/null || skip "$p not found"
done
[[ -x $velmo && -f $gst_dir/libgstvelmo.so && -n $aud_plugin && -f $web/velmo.wasm ]] ||
  skip "a client is not built (the tool, libgstvelmo.so, velmo-audacious.so, build/web/velmo.wasm)"

tunes=$root/tunes
silence=$build/tests/time/fixtures/silence.qem
[[ -f $silence ]] || fail "no $silence"
# The demo tune with its title in Latin-1.
sed 's/^NAME .*/NAME Caf\xe9 at night/' "$tunes/demo.qem" >"$work/tagged.qem"
grep -aq $'^NAME Caf\xe9' "$work/tagged.qem" || fail "no Latin-1 title written"
# file, song (from 1), what it shows
songs="$work/tagged.qem 1 a stated length and a Latin-1 title, mono
$tunes/demo.qem 2 a loop with its fade, mono
$tunes/stereo.qem 1 a stated length, stereo
$silence 1 a silent end, mono"

gst() {  # FILE SONG STAGE RATE OUT
  local exact=false
  [[ $3 == exact ]] && exact=true
  GST_PLUGIN_PATH=$gst_dir GST_REGISTRY=$work/gst-registry.bin gst-launch-1.0 -q filesrc location="$1" \
    ! velmodec current-subsong=$(($2 - 1)) exact=$exact ! "audio/x-raw,format=S16LE,rate=$4,channels=2" \
    ! filesink location="$5" >/dev/null
}

tool() {  # FILE SONG STAGE RATE OUT
  local opts=()
  [[ $3 == exact ]] && opts+=(--exact)
  "$velmo" render "$1" -s "$2" --rate "$4" "${opts[@]}" -q -o - >"$5"
}

checked=0
for stage in click-free exact; do
  # Audacious plays the whole table in one run.
  mkdir -p "$work/aud-$stage"
  CROSS_SONGS=$(cut -d' ' -f1,2 <<<"$songs") CROSS_STAGE=$stage CROSS_OUT=$work/aud-$stage \
    bash "$root/tests/hosts/audacious_test.sh" cross "$aud_plugin" "$velmo" "$tunes" "$work/audacious-$stage" \
      "$(command -v audacious)" "$(pkg-config --variable=prefix audacious)" \
      "$(pkg-config --variable=plugin_dir audacious)" >"$work/audacious-$stage.log" 2>&1 ||
    fail "Audacious ($stage): $(tail -5 "$work/audacious-$stage.log")"
  n=0
  while read -r file song what; do
    n=$((n + 1))
    name="$(basename "$file") song $song ($what), $stage"
    out=$work/$n-$stage
    tool "$file" "$song" "$stage" 44100 "$out.tool"
    gst "$file" "$song" "$stage" 44100 "$out.gst"
    node "$here/wasm_pcm.js" "$web/velmo.js" "$file" $((song - 1)) "$stage" >"$out.wasm"
    cp "$work/aud-$stage/$n.pcm" "$out.audacious"
    [[ -s $out.tool ]] || fail "$name: the tool gave nothing"
    for client in gst audacious wasm; do
      cmp -s "$out.$client" "$out.tool" ||
        fail "$name: $client gives $(stat -c %s "$out.$client") bytes that differ from the tool's $(stat -c %s "$out.tool")"
    done
    # The ends are the stage's in the click-free stage: the first frame at 0,
    # the last within 64 steps of it (a fade's last gain is 1 / its length;
    # a song without one ramps down over its last 5 ms).
    if [[ $stage == click-free ]]; then
      [[ $(head -c 4 "$out.tool" | od -An -tx1 | tr -d ' ') == 00000000 ]] || fail "$name: does not start at 0"
      read -r l r < <(tail -c 4 "$out.tool" | od -An -td2)
      ((l >= -64 && l <= 64 && r >= -64 && r <= 64)) || fail "$name: ends at $l $r, not at 0"
    fi
    echo "ok: $name: $(stat -c %s "$out.tool") bytes alike in the tool, GStreamer, Audacious and the page's engine"
    # At 48000 Hz: the tool and the element.
    tool "$file" "$song" "$stage" 48000 "$out.tool48"
    gst "$file" "$song" "$stage" 48000 "$out.gst48"
    cmp -s "$out.gst48" "$out.tool48" || fail "$name at 48000 Hz: GStreamer differs from the tool"
    echo "ok: $name at 48000 Hz: $(stat -c %s "$out.tool48") bytes alike in the tool and GStreamer"
    checked=$((checked + 1))

    # The same title everywhere (the library's, decoded once).
    if [[ $stage == exact ]]; then
      t_tool=$("$velmo" info --json "$file" | python3 -c 'import json,sys; d=json.load(sys.stdin); print((d[0] if isinstance(d, list) else d).get("title") or "")')
      t_wasm=$(node "$here/wasm_pcm.js" "$web/velmo.js" "$file" 0 title)
      t_aud=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.stdin.read().strip()))' <"$work/aud-$stage/$n.title")
      t_gst=$(GST_PLUGIN_PATH=$gst_dir GST_REGISTRY=$work/gst-registry.bin gst-discoverer-1.0 --verbose "$file" |
        sed -n 's/^ *title: //p' | head -1)
      # A tune without a title shows none in the tool and the page, and
      # something of the hosts' own (the file name) in the desktop players.
      if [[ -n $t_tool ]]; then
        for t in "$t_wasm" "$t_aud" "$t_gst"; do
          [[ $t == "$t_tool" ]] || fail "$(basename "$file"): titles differ: tool \"$t_tool\", page \"$t_wasm\", Audacious \"$t_aud\", GStreamer \"$t_gst\""
        done
        echo "ok: $(basename "$file"): the title \"$t_tool\" alike in every client"
      else
        [[ -z $t_wasm ]] || fail "$(basename "$file"): the page shows the title \"$t_wasm\" the tool does not"
      fi
    fi
  done <<<"$songs"
done
echo "== cross-client: $checked song renders alike in every client"
