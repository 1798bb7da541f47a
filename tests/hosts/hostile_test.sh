#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The desktop plug-ins under hostile input: 200 mutated tunes
# (hostile_tunes.py) through the real host programs, each run under a time
# limit, several at once. None may crash or hang, and each host must agree
# with the library's own verdict on the file (hostile_verdict): a file the
# library rejects fails in the host with the library's reason, and a file it
# opens plays as the library plays it.
#
#   hostile_test.sh gstreamer VERDICT WORK PLUGIN_DIR
#   hostile_test.sh audacious VERDICT WORK PLUGIN VELMO_REF AUDACIOUS PREFIX PLUGIN_DIR
#
# GStreamer: gst-launch-1.0 plays the file's default song to fakesink (exit
# 0, or 1 with the element's error naming the reason), gst-discoverer-1.0
# reports a QEM stream with the song's length, or no QEM stream.
# Audacious: one headless run per file (audacious -H, the file writer as its
# output, "stop after the current song"): a playable file is listed with
# its songs and its first song's length, and the written samples equal the
# library's; a rejected file is not played.
set -euo pipefail
host=$1 verdict=$2 work=$3/hostile-$1
shift 3
source "$(dirname "$0")/hostile_lib.sh"
hostile_prepare "$verdict"

# The length a discoverer prints, in ms: "Duration: 0:01:02.345000000".
discovered_ms() {  # OUTPUT
  sed -nE 's/^ *Duration: ([0-9]+):([0-9]+):([0-9]+)\.([0-9]{3})[0-9]*$/\1 \2 \3 \4/p' <<<"$1" | head -1 |
    awk '{ printf "%d\n", (($1 * 60 + $2) * 60 + $3) * 1000 + $4 }'
}

# The checks of one file (see hostile_lib.sh).
check_gstreamer() {  # VERDICT_LINE
  local file state songs song0 default reason out rc name try
  IFS=$'\t' read -r file state songs _ song0 default _ <<<"$1"
  name=$(basename "$file")
  reason=$songs
  # gst-launch-1.0 itself now and then waits for ever after an element's
  # error before the preroll (see gstreamer_test.sh's malformed check): a
  # hang after the element's error with the library's reason is tried again,
  # up to three tries in all, and counted. A rejected file plays nothing:
  # 5 s are plenty for its error.
  local wait=$limit
  [[ $state == rejected ]] && wait=5
  for try in 1 2 3; do
    rc=0
    out=$(timeout -k 5 $wait gst-launch-1.0 -q filesrc location="$file" ! velmodec ! fakesink 2>&1) || rc=$?
    [[ $(ended $rc) == hung && $state == rejected ]] && grep -qF "Not a playable QEM tune: $reason" <<<"$out" || break
    echo "$name: gst-launch-1.0 waited after the element's error, try $try" >>"$work/launch-waits.txt"
  done
  case $state:$default:$(ended $rc) in
    ok:!*:failed) grep -qF "Cannot start the song: ${default#!}" <<<"$out" ||
                    echo "$name: gst-launch-1.0 fails without the library's reason '${default#!}': $(excerpt "$out")" ;;
    ok:*:ok) ;;
    rejected:*:failed) grep -qF "Not a playable QEM tune: $reason" <<<"$out" ||
                         echo "$name: gst-launch-1.0 fails without the library's reason '$reason': $(excerpt "$out")" ;;
    *) echo "$name: gst-launch-1.0 $(ended $rc) (exit $rc) where the library says $state ${default:-$reason}: $(excerpt "$out")" ;;
  esac
  rc=0
  out=$(timeout -k 5 $limit gst-discoverer-1.0 "$file" 2>&1) || rc=$?
  [[ $(ended $rc) == ok ]] || { echo "$name: gst-discoverer-1.0 $(ended $rc) (exit $rc)"; return; }
  if [[ $state == ok && $default != !* ]]; then
    grep -q 'audio #0: audio/x-qem' <<<"$out" || { echo "$name: gst-discoverer-1.0 finds no QEM stream: $(excerpt "$out")"; return; }
    if ((default >= 0)); then
      [[ $(discovered_ms "$out") == "$default" ]] ||
        echo "$name: gst-discoverer-1.0 reports $(discovered_ms "$out") ms, the library's length is $default ms"
    fi
  elif grep -q 'audio/x-qem' <<<"$out"; then
    echo "$name: gst-discoverer-1.0 reports a QEM stream where the library says $state ${default:-$reason}"
  fi
}

# Audacious finds its plug-ins relative to its own program file: a private
# prefix whose plug-in folder holds only velmo's input plug-in, the file
# writer and the playlist format (as audacious_test.sh sets it up), shared
# by the runs, each of which has a configuration folder of its own.
setup_audacious() {  # PLUGIN VELMO_REF AUDACIOUS PREFIX PLUGIN_DIR
  local plugin=$1 audacious=$3 prefix=$4 system_plugins=$5 rel_bin rel_plugins
  export VELMO_REF=$2
  rel_bin=$(dirname "$(readlink -f "$audacious")")
  rel_bin=${rel_bin#"$prefix"/}
  rel_plugins=${system_plugins#"$prefix"/}
  mkdir -p "$work/root/$rel_bin" "$work/root/$rel_plugins"/{Input,Output,Container}
  cp "$(readlink -f "$audacious")" "$work/root/$rel_bin/audacious"
  ln -s "$plugin" "$work/root/$rel_plugins/Input/"
  ln -s "$system_plugins/Output/filewriter.so" "$work/root/$rel_plugins/Output/"
  ln -s "$system_plugins/Container/audpl.so" "$work/root/$rel_plugins/Container/"
  export AUDACIOUS=$work/root/$rel_bin/audacious WRITER=$work/root/$rel_plugins/Output/filewriter.so
}

check_audacious() {  # VERDICT_LINE
  local file state songs song0 default reason rc=0 name run playlist wav entries want_entries
  IFS=$'\t' read -r file state songs _ song0 default _ <<<"$1"
  name=$(basename "$file")
  reason=$songs
  run=$work/runs/${name%.qem}
  mkdir -p "$run/config/audacious/playlists" "$run/out" "$run/run"
  chmod 700 "$run/run"
  printf 'format 11\noutput %s\nstamp %s\nversion 48\nflags 0\nname FileWriter Plugin\ndomain audacious-plugins\npriority 10\nabout 1\nconfig 1\nenabled 1\n' \
    "$WRITER" "$(stat -L -c %Y "$WRITER")" >"$run/config/audacious/plugin-registry"
  printf '[audacious]\noutput_bit_depth=16\nstop_after_current_song=TRUE\n\n[filewriter]\nfileext=0\nfile_path=file://%s/out\nfilenamefromtags=FALSE\nprependnumber=TRUE\nsave_original=FALSE\nuse_suffix=FALSE\n' \
    "$run" >"$run/config/audacious/config"
  HOME=$run XDG_CONFIG_HOME=$run/config XDG_DATA_HOME=$run/data XDG_CACHE_HOME=$run/cache XDG_RUNTIME_DIR=$run/run \
    timeout -k 5 $limit "$AUDACIOUS" -H -q "$file" >"$run/log" 2>&1 </dev/null || rc=$?
  [[ $(ended $rc) == ok ]] || { echo "$name: audacious $(ended $rc) (exit $rc): $(excerpt "$(tail -c 300 "$run/log")")"; return; }
  playlist=$(ls "$run"/config/audacious/playlists/*.audpl 2>/dev/null | head -1)
  wav=$(ls "$run/out"/*.wav 2>/dev/null | head -1)
  if [[ $state == ok && $song0 != !* ]]; then
    [[ -n $playlist ]] || { echo "$name: audacious saved no playlist"; return; }
    entries=$(grep -c '^uri=' "$playlist" || true)
    want_entries=$((songs > 32767 ? 32767 : songs))
    ((entries == want_entries)) || echo "$name: audacious lists $entries entries for the library's $songs songs"
    [[ -n $wav ]] || { echo "$name: audacious wrote no samples for song 1; log: $(excerpt "$(tail -c 300 "$run/log")")"; return; }
    tail -c +45 "$wav" >"$run/got.pcm"
    "$VELMO_REF" "$file" 0 >"$run/want.pcm"
    cmp -s "$run/got.pcm" "$run/want.pcm" ||
      echo "$name: audacious wrote $(stat -c %s "$run/got.pcm") bytes of song 1 that differ from the library's $(stat -c %s "$run/want.pcm")"
    if ((song0 > 0)); then
      awk '/^uri=/ { n++ } n == 1 && /^length=/ { print substr($0, 8) }' "$playlist" | grep -qx "$song0" ||
        echo "$name: audacious lists song 1 without the library's length $song0 ms"
    fi
  else
    if [[ -n $wav ]] && (($(stat -c %s "$wav") > 44)); then
      echo "$name: audacious played $(($(stat -c %s "$wav") - 44)) bytes where the library says $state ${song0:-$reason}"
    fi
    if [[ -n $playlist ]] && grep -q '^length=' "$playlist"; then
      echo "$name: audacious lists a length where the library says $state ${song0:-$reason}"
    fi
  fi
  rm -rf "$run"
}

case $host in
  gstreamer)
    export GST_PLUGIN_PATH=$1 GST_REGISTRY=$work/registry.bin
    unset GST_PLUGIN_PATH_1_0 GST_DEBUG
    gst-inspect-1.0 velmodec >/dev/null  # the registry, once, before the runs share it
    ;;
  audacious)
    setup_audacious "$@"
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
    ;;
  *) echo "unknown host $host" >&2; exit 2 ;;
esac

hostile_run "$host" discovered_ms "check_$host"
if [[ -s $work/launch-waits.txt ]]; then
  echo "gst-launch-1.0 waited after an element's error and was tried again $(wc -l <"$work/launch-waits.txt") times:"
  cat "$work/launch-waits.txt"
fi
