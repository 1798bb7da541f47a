#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The GStreamer element velmodec in the real host: gst-inspect-1.0,
# gst-launch-1.0, gst-discoverer-1.0 and an application program (gst_run),
# with the built plug-in found through GST_PLUGIN_PATH and a private registry.
# PCM is compared byte for byte with the library's own output for the same
# song and options (velmo_ref), so the element adds nothing of its own.
#
#   gstreamer_test.sh CHECK PLUGIN_DIR VELMO_REF GST_RUN TUNES_DIR WORK
set -euo pipefail
check=$1 plugin_dir=$2 ref=$3 gst_run=$4 tunes=$5 work=$6/$1
rm -rf "$work"
mkdir -p "$work"
export GST_PLUGIN_PATH=$plugin_dir
export GST_REGISTRY=$work/registry.bin
unset GST_PLUGIN_PATH_1_0 GST_DEBUG

fail() { echo "FAIL: $*" >&2; exit 1; }
# Runs a host program with a time limit: a hang is a failure too.
host() { timeout 120 "$@"; }
# A table cell of options written with commas, as words ("-": none).
words() { [[ $1 == - ]] || echo "${1//,/ }"; }

# The song's length as the library gives it, in ms (SONG from 0).
length_ms() {  # FILE SONG [OPTIONS...]
  "$ref" "$@" --end | cut -d' ' -f1
}

same() {  # GOT WANT WHAT
  cmp -s "$1" "$2" || fail "$3: $(stat -c %s "$1") bytes through GStreamer differ from the library's $(stat -c %s "$2")"
  echo "ok: $3 ($(stat -c %s "$1") bytes identical)"
}

demo=$tunes/demo.qem
stereo=$tunes/stereo.qem

case $check in
inspect)
  out=$(host gst-inspect-1.0 velmodec)
  for want in "$plugin_dir/libgstvelmo.so" "Codec/Decoder/Audio" "audio/x-qem" "S16LE" "F32LE" \
              "rate: \[ 8000, 192000 \]" "channels: 2" "current-subsong" "num-loops" "subsong-mode" \
              "exact *: The chips' output as it is" "Boolean. Default: false" "Rank *primary"; do
    grep -q -- "$want" <<<"$out" || fail "gst-inspect-1.0 velmodec lacks: $want"
  done
  out=$(host gst-inspect-1.0 velmo)
  grep -q "audio/x-qem: qem" <<<"$out" || fail "the plug-in registers no type finder for qem"
  grep -q "License *MIT/X11" <<<"$out" || fail "the plug-in does not name its licence"
  echo "ok: element, caps, properties and type finder listed"
  ;;

pcm)
  # name file element-properties caps library-song library-options
  while read -r name file props caps song opts; do
    # shellcheck disable=SC2046
    host gst-launch-1.0 -q filesrc location="$file" ! velmodec $(words "$props") ! "$caps" \
      ! filesink location="$work/$name.gst"
    # shellcheck disable=SC2046
    "$ref" "$file" "$song" $(words "$opts") >"$work/$name.ref"
    [[ -s $work/$name.ref ]] || fail "$name: the library gave no output"
    same "$work/$name.gst" "$work/$name.ref" "$name: $props, $caps"
  done <<EOF
default        $demo   -                              audio/x-raw                          0   -
exact          $demo   current-subsong=1,exact=true   audio/x-raw                          1   --exact
loops1         $demo   current-subsong=1,num-loops=1  audio/x-raw                          1   --loops=1
loops3_exact   $demo   current-subsong=1,num-loops=3,exact=true audio/x-raw                1   --loops=3,--exact
rate48k        $demo   current-subsong=1              audio/x-raw,rate=48000               1   --rate=48000
f32_22k_exact  $demo   exact=true                     audio/x-raw,format=F32LE,rate=22050  0   --rate=22050,--float,--exact
stereo         $stereo -                              audio/x-raw,format=S16LE,rate=44100  0   -
all            $demo   subsong-mode=all               audio/x-raw                          all -
all_exact      $demo   subsong-mode=all,exact=true    audio/x-raw                          all --exact
EOF
  # num-loops=-1: no end; the first 45 s of it (past the song's stated
  # 0:38), after which the host is stopped by its output's end.
  frames=$((45 * 44100))
  host gst-launch-1.0 -q filesrc location="$demo" ! velmodec num-loops=-1 ! fdsink fd=1 2>/dev/null |
    head -c $((frames * 4)) >"$work/endless.gst" || true
  "$ref" "$demo" 0 --loops=-1 --frames=$frames >"$work/endless.ref"
  same "$work/endless.gst" "$work/endless.ref" "num-loops=-1 for 45 s"
  ;;

discoverer)
  out=$(host gst-discoverer-1.0 -v "$demo")
  ms=$(length_ms "$demo" 0)
  for want in "Duration: 0:00:$((ms / 1000)).$(printf %03d $((ms % 1000)))000000" \
              "title: Morning Circuit / Night Wires" "artist: Velmo team" "datetime: 2026" \
              "track number: 1" "track count: 2" "Sample rate: 44100" "Channels: 2"; do
    grep -q -- "$want" <<<"$out" || fail "gst-discoverer-1.0 lacks: $want"$'\n'"$out"
  done
  echo "ok: duration ${ms} ms and tags reported"
  ;;

autoplug)
  # No element named: the type finder and decodebin/uridecodebin choose it.
  "$ref" "$demo" 0 >"$work/ref.raw"
  host gst-launch-1.0 -q filesrc location="$demo" ! decodebin ! audio/x-raw,format=S16LE,rate=44100 \
    ! filesink location="$work/decodebin.raw"
  same "$work/decodebin.raw" "$work/ref.raw" "decodebin"
  host gst-launch-1.0 -q uridecodebin uri="file://$demo" ! audioconvert ! audio/x-raw,format=S16LE,rate=44100,channels=2 \
    ! filesink location="$work/uridecodebin.raw"
  same "$work/uridecodebin.raw" "$work/ref.raw" "uridecodebin"
  ;;

songs_seek)
  # An application selects a song before or after the preroll and makes a
  # flushing seek; what follows is the library's straight render of the
  # song from the seek's frame on (nothing at or past the end: the stream
  # ends at once).
  src="filesrc location=$demo ! velmodec name=dec"
  # name  gst_run-options  element-properties  library-song  seek-ms  library-options
  while read -r name run props song seek opts; do
    rc=0
    # shellcheck disable=SC2046
    report=$(host "$gst_run" $(words "$run") "$src $(words "$props") ! filesink location=$work/$name.gst") || rc=$?
    [[ $rc -eq 0 ]] || fail "$name: gst_run exited $rc (1 an error, 2 a time-out)"
    # shellcheck disable=SC2046
    ms=$(length_ms "$demo" "$song" $(words "$opts"))
    [[ $song != all ]] || ms=-1  # every song in turn: no length known before they are played
    [[ $report == "0 duration $ms" ]] || fail "$name: the pipeline reports \"$report\", not the song's $ms ms"
    # shellcheck disable=SC2046
    "$ref" "$demo" "$song" $(words "$opts") | tail -c +$((seek * 441 / 10 * 4 + 1)) >"$work/$name.ref"
    same "$work/$name.gst" "$work/$name.ref" "$name"
  done <<EOF
property         -                      current-subsong=1              1 0     -
switched         --song=1               -                              1 0     -
seek_20s         --seek=20000           current-subsong=1              1 20000 -
seek_20s_exact   --seek=20000           current-subsong=1,exact=true   1 20000 --exact
switched_seek    --song=1,--seek=45500  -                              1 45500 -
seek_into_fade   --seek=65000           current-subsong=1              1 65000 -
seek_loops1      --seek=30000           current-subsong=1,num-loops=1  1 30000 --loops=1
all_seek_45s     --seek=45000           subsong-mode=all               all 45000 -
seek_at_end      --seek=38000           -                              0 38000 -
seek_past_end    --seek=50000           -                              0 50000 -
EOF
  [[ ! -s $work/seek_at_end.gst && ! -s $work/seek_past_end.gst ]] || fail "a seek at or past the end gave output"
  ;;

malformed)
  printf 'QEM\nTYPE B\nPLAYER 2003\n' >"$work/noinit.qem"
  printf 'QEM\nNAME no type\n' >"$work/notype.qem"
  head -c 3000 /dev/urandom >"$work/noise.qem"
  : >"$work/empty.qem"
  cp "$demo" "$work/demo.qem"
  sed 's/^SONGS 2\r\?$/SONGS 65535/' "$demo" >"$work/many.qem"
  # Through the application program: gst-launch-1.0 itself hangs now and
  # then when its source ends and an error comes before the pipeline has
  # prerolled, whatever the element (wavparse on an empty file too).
  # file  gst_run-options  element-properties  phrase
  while read -r file run props phrase; do
    rc=0
    # shellcheck disable=SC2046
    out=$(host "$gst_run" $(words "$run") "filesrc location=$work/$file ! velmodec name=dec $(words "$props") ! fakesink" 2>&1) ||
      rc=$?
    [[ $rc -eq 1 ]] || fail "$file $run $props: the pipeline exited $rc (1 is an error reported; 2 a time-out; above 128 a crash)"$'\n'"$out"
    grep -q "error from dec" <<<"$out" && grep -q "$phrase" <<<"$out" ||
      fail "$file $run $props: no error from velmodec naming \"$phrase\""$'\n'"$out"
    echo "ok: $file $run $props fails with: $(grep -m1 "$phrase" <<<"$out")"
  done <<EOF
noinit.qem -        -                 TYPE B needs INIT
notype.qem -        -                 no usable TYPE line
noise.qem  -        -                 first line must be QEM
empty.qem  -        -                 no data was received
demo.qem   -        current-subsong=2 current-subsong 2: no such song (the tune has 2)
demo.qem   --song=7 -                 current-subsong 7: no such song (the tune has 2)
many.qem   --song=3 -                 current-subsong 3: a tune of more than 1024 songs changes its song only before the load
EOF
  ;;

parallel)
  # Two pipelines in one process at once, each with its own element.
  host "$gst_run" "filesrc location=$demo ! velmodec current-subsong=1 ! filesink location=$work/a.gst" \
                  "filesrc location=$stereo ! velmodec exact=true ! filesink location=$work/b.gst" >/dev/null
  "$ref" "$demo" 1 >"$work/a.ref"
  "$ref" "$stereo" 0 --exact >"$work/b.ref"
  same "$work/a.gst" "$work/a.ref" "pipeline 1 (demo song 2)"
  same "$work/b.gst" "$work/b.ref" "pipeline 2 (stereo song 1, exact)"
  ;;

many_songs)
  # A header that declares 65535 songs: opening the tune, listing its songs
  # (the table of contents) and playing one costs nothing per declared song.
  sed 's/^SONGS 2\r\?$/SONGS 65535/' "$demo" >"$work/many.qem"
  grep -aq '^SONGS 65535' "$work/many.qem" || fail "no SONGS line replaced"
  rc=0
  out=$(host gst-discoverer-1.0 -v "$work/many.qem") || rc=$?
  [[ $rc -eq 0 ]] || fail "gst-discoverer-1.0 exited $rc (124: timed out)"$'\n'"$(head -50 <<<"$out")"
  grep -q "track count: 65535" <<<"$out" || fail "gst-discoverer-1.0 lacks the 65535 songs:"$'\n'"$(head -50 <<<"$out")"
  host gst-launch-1.0 -q filesrc location="$work/many.qem" ! velmodec current-subsong=1 ! filesink location="$work/song2.gst"
  "$ref" "$work/many.qem" 1 >"$work/song2.ref"
  same "$work/song2.gst" "$work/song2.ref" "song 2 of 65535"
  ;;

*)
  fail "unknown check $check"
  ;;
esac
