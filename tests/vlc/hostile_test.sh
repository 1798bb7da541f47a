#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The VLC demux module under hostile input: the 200 mutated tunes of
# tests/hosts/hostile_tunes.py, each played by cvlc (the afile output, its
# first 2 s) under a time limit, several at once. None may crash or hang; a
# file the library rejects is never demuxed by velmo (a file whose first line
# is QEM fails in the module with the library's reason), and a file the
# library opens is demuxed by velmo with the library's samples for its
# default song.
#
# As vlc_test.sh: as root the player runs as nobody, on copies of the files
# and the module in a world-readable scratch folder.
#
#   hostile_test.sh VERDICT MODULE REFERENCE WORK CVLC
set -euo pipefail
verdict=$1 module=$2 reference=$3 work=$4/hostile cvlc=$5
source "$(dirname "$0")/../hosts/hostile_lib.sh"
hostile_prepare "$verdict"

scratch=$(mktemp -d /tmp/velmo-vlc-hostile.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
mkdir -p "$scratch/plugins" "$scratch/out"
cp "$module" "$scratch/plugins/"
cp -r "$work/tunes" "$scratch/"
chmod -R a+rX "$scratch"
as_user=()
if [[ $(id -u) == 0 ]]; then
  chown nobody:nogroup "$scratch/out"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
mkdir -p "$work/runs"
export scratch reference cvlc
export as_user_line=${as_user[*]}

check_vlc() {  # VERDICT_LINE
  local file state songs default default_ms reason rc=0 name copy wav log
  IFS=$'\t' read -r file state songs default _ default_ms _ <<<"$1"
  reason=$songs
  name=$(basename "$file")
  copy=$scratch/tunes/$name wav=$scratch/out/$name.wav log=$work/runs/$name.log
  # shellcheck disable=SC2086
  timeout -k 5 $limit $as_user_line env -i PATH="$PATH" HOME="$scratch/out" VLC_PLUGIN_PATH="$scratch/plugins" \
    "$cvlc" -vv --no-dbus --no-audio-time-stretch --aout=afile --audiofile-file="$wav" --audiofile-format=s16 \
    --audiofile-channels=2 --audiofile-wav --play-and-exit --run-time=2 "$copy" >"$log" 2>&1 </dev/null || rc=$?
  [[ $(ended $rc) == ok ]] || { echo "$name: cvlc $(ended $rc) (exit $rc): $(excerpt "$(grep -v ' debug: ' "$log" | tail -5)")"; return; }
  if [[ $state == rejected ]]; then
    ! grep -q 'using demux module "velmo"' "$log" || echo "$name: velmo demuxed a file the library rejects: $reason"
    # The module looks at a file whose first line is QEM.
    if [[ $(head -c 4 "$file" | od -An -tx1 | tr -d ' \n') == 51454d0[ad] ]]; then
      grep -qF "velmo demux error: not a playable QEM tune: $reason" "$log" ||
        echo "$name: cvlc does not report the library's reason '$reason': $(excerpt "$(grep -v ' debug: ' "$log")")"
    fi
  elif [[ $default_ms == !* ]]; then
    grep -qF "velmo demux error: song $((default + 1)): ${default_ms#!}" "$log" ||
      echo "$name: cvlc does not report the library's reason '${default_ms#!}' for song $((default + 1))"
  else
    grep -q 'using demux module "velmo"' "$log" || { echo "$name: velmo did not demux a file the library opens"; return; }
    "$reference" "$file" "$default" clickfree >"$work/runs/$name.ref"
    # A song silent from its start gives the output nothing to open a file for.
    if [[ -f $wav ]]; then tail -c +45 "$wav" >"$work/runs/$name.pcm"; else : >"$work/runs/$name.pcm"; fi
    local got want
    got=$(stat -c %s "$work/runs/$name.pcm") want=$(stat -c %s "$work/runs/$name.ref")
    # The player's first 2 s (all of a shorter song): the library's first samples.
    ((got == (want < 352800 ? want : 352800))) || echo "$name: cvlc wrote $got bytes of PCM, the library's first 2 s are $((want < 352800 ? want : 352800))"
    cmp -s -n "$got" "$work/runs/$name.pcm" "$work/runs/$name.ref" || echo "$name: cvlc's samples differ from the library's"
  fi
  rm -f "$wav" "$log" "$work/runs/$name".{pcm,ref}
}

hostile_run vlc check_vlc
