#!/usr/bin/env bash
# The GStreamer element velmodec in the real host: gst-inspect-1.0,
# gst-launch-1.0, gst-discoverer-1.0 and an application program (gst_run),
# with the built plug-in found through GST_PLUGIN_PATH and a private registry.
# PCM is compared byte for byte with what `velmo render` writes.
#
#   gstreamer_test.sh CHECK PLUGIN_DIR VELMO GST_RUN TUNES_DIR WORK
set -euo pipefail
check=$1 plugin_dir=$2 velmo=$3 gst_run=$4 tunes=$5 work=$6/$1
rm -rf "$work"
mkdir -p "$work"
export GST_PLUGIN_PATH=$plugin_dir
export GST_REGISTRY=$work/registry.bin
unset GST_PLUGIN_PATH_1_0 GST_DEBUG

fail() { echo "FAIL: $*" >&2; exit 1; }
# Runs a host program with a time limit: a hang is a failure too.
host() { timeout 120 "$@"; }

# The song's default length without a fade, in ms, as the tool's info gives it.
length_ms() {  # FILE SONG(from 1)
  "$velmo" info --json "$1" | grep -o '"length_ms":[0-9]*' | sed -n "$2p" | cut -d: -f2
}

# The tool's PCM for a song played for LENGTH_MS, with extra render options.
tool_pcm() {  # FILE SONG LENGTH_MS OUT [OPTIONS...]
  local file=$1 song=$2 ms=$3 out=$4
  shift 4
  "$velmo" render "$file" -s "$song" -l "$((ms / 1000)).$(printf %03d $((ms % 1000)))" -q -o - "$@" >"$out"
}

same() {  # A B WHAT
  cmp -s "$1" "$2" || fail "$3: $(stat -c %s "$1") bytes through GStreamer differ from $(stat -c %s "$2") from velmo render"
  [[ -s $1 ]] || fail "$3: no output"
  echo "ok: $3 ($(stat -c %s "$1") bytes identical)"
}

demo=$tunes/demo.qem
stereo=$tunes/stereo.qem

case $check in
inspect)
  out=$(host gst-inspect-1.0 velmodec)
  for want in "$plugin_dir/libgstvelmo.so" "Codec/Decoder/Audio" "audio/x-qem" "S16LE" "F32LE" \
              "rate: \[ 8000, 192000 \]" "channels: 2" "current-subsong" "Rank *primary"; do
    grep -q -- "$want" <<<"$out" || fail "gst-inspect-1.0 velmodec lacks: $want"
  done
  out=$(host gst-inspect-1.0 velmo)
  grep -q "audio/x-qem: qem" <<<"$out" || fail "the plug-in registers no type finder for qem"
  echo "ok: element, caps, properties and type finder listed"
  ;;

pcm)
  # file song caps tool-options
  while read -r name file song caps opts; do
    ms=$(length_ms "$file" "$song")
    sel=""; [[ $song -gt 1 ]] && sel="current-subsong=$((song - 1))"
    # shellcheck disable=SC2086
    host gst-launch-1.0 -q filesrc location="$file" ! velmodec $sel ! "$caps" ! filesink location="$work/$name.gst"
    # shellcheck disable=SC2086
    tool_pcm "$file" "$song" "$ms" "$work/$name.tool" $opts
    same "$work/$name.gst" "$work/$name.tool" "$name: song $song, $caps, $ms ms"
  done <<EOF
demo1     $demo   1 audio/x-raw                            --format=s16
demo2     $demo   2 audio/x-raw                            --format=s16
demo2_48k $demo   2 audio/x-raw,rate=48000                 --rate=48000
demo1_f32 $demo   1 audio/x-raw,format=F32LE,rate=22050    --rate=22050 --format=f32
stereo1   $stereo 1 audio/x-raw,format=S16LE,rate=44100    --format=s16
EOF
  ;;

discoverer)
  out=$(host gst-discoverer-1.0 -v "$demo")
  ms=$(length_ms "$demo" 1)
  for want in "Duration: 0:00:$((ms / 1000)).$(printf %03d $((ms % 1000)))000000" \
              "title: Morning Circuit / Night Wires" "artist: Velmo team" "datetime: 2026" \
              "track number: 1" "track count: 2" "Sample rate: 44100" "Channels: 2"; do
    grep -q -- "$want" <<<"$out" || fail "gst-discoverer-1.0 lacks: $want"$'\n'"$out"
  done
  echo "ok: duration ${ms} ms and tags reported"
  ;;

autoplug)
  # No element named: the type finder and decodebin/uridecodebin choose it.
  ms=$(length_ms "$demo" 1)
  tool_pcm "$demo" 1 "$ms" "$work/tool.raw"
  host gst-launch-1.0 -q filesrc location="$demo" ! decodebin ! audio/x-raw,format=S16LE,rate=44100 \
    ! filesink location="$work/decodebin.raw"
  same "$work/decodebin.raw" "$work/tool.raw" "decodebin"
  host gst-launch-1.0 -q uridecodebin uri="file://$demo" ! audioconvert ! audio/x-raw,format=S16LE,rate=44100,channels=2 \
    ! filesink location="$work/uridecodebin.raw"
  same "$work/uridecodebin.raw" "$work/tool.raw" "uridecodebin"
  ;;

songs_seek)
  # An application selects song 2 before or after the preroll and seeks.
  ms=$(length_ms "$demo" 2)
  src="filesrc location=$demo ! velmodec name=dec"
  # what  gst_run-options  element-options  tool-options
  while read -r name run props opts; do
    [[ $run == - ]] && run=""
    [[ $props == - ]] && props=""
    # shellcheck disable=SC2086
    report=$(host "$gst_run" ${run//,/ } "$src $props ! filesink location=$work/$name.gst")
    [[ $report == "0 duration $ms" ]] || fail "$name: the pipeline reports \"$report\", not the song's $ms ms"
    # shellcheck disable=SC2086
    tool_pcm "$demo" 2 "$ms" "$work/$name.tool" $opts
    same "$work/$name.gst" "$work/$name.tool" "$name"
  done <<EOF
property         -                    current-subsong=1  --format=s16
switched         --song=1             -                  --format=s16
seek_20s         --seek=20000         current-subsong=1  --start=20
switched_seek_s  --song=1,--seek=45500 -                 --start=45.5
EOF
  ;;

malformed)
  printf 'QEM\nTYPE B\nPLAYER 2003\n' >"$work/noinit.qem"
  printf 'QEM\nNAME no type\n' >"$work/notype.qem"
  head -c 3000 /dev/urandom >"$work/noise.qem"
  : >"$work/empty.qem"
  # Through the application program: gst-launch-1.0 itself hangs now and
  # then when its source ends and an error comes before the pipeline has
  # prerolled, whatever the element (wavparse on an empty file too).
  while read -r file phrase; do
    rc=0
    out=$(host "$gst_run" "filesrc location=$work/$file ! velmodec ! fakesink" 2>&1) || rc=$?
    [[ $rc -eq 1 ]] || fail "$file: the pipeline exited $rc (1 is an error reported; 124 a hang; above 128 a crash)"$'\n'"$out"
    grep -q "error from velmodec" <<<"$out" && grep -q "$phrase" <<<"$out" ||
      fail "$file: no error from velmodec naming \"$phrase\""$'\n'"$out"
    echo "ok: $file fails with: $(grep -m1 "$phrase" <<<"$out")"
  done <<EOF
noinit.qem TYPE B needs INIT
notype.qem no usable TYPE line
noise.qem first line must be QEM
empty.qem no data was received
EOF
  ;;

parallel)
  # Two pipelines in one process at once, each with its own element.
  host "$gst_run" "filesrc location=$demo ! velmodec current-subsong=1 ! filesink location=$work/a.gst" \
                  "filesrc location=$stereo ! velmodec ! filesink location=$work/b.gst" >/dev/null
  tool_pcm "$demo" 2 "$(length_ms "$demo" 2)" "$work/a.tool"
  tool_pcm "$stereo" 1 "$(length_ms "$stereo" 1)" "$work/b.tool"
  same "$work/a.gst" "$work/a.tool" "pipeline 1 (demo song 2)"
  same "$work/b.gst" "$work/b.tool" "pipeline 2 (stereo song 1)"
  ;;

*)
  fail "unknown check $check"
  ;;
esac
