#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The VLC demux module in the real player: cvlc with the afile audio output
# writing 16-bit stereo WAV, compared byte for byte with the library's own
# output for the song (vlc_reference).
#
# VLC refuses to run as root, so as root the player runs as nobody, on copies
# of the tunes and the module in a world-readable scratch folder. The private
# plug-in folder (VLC_PLUGIN_PATH) holds only the module: VLC adds it to its
# system plug-in folder, where the file system access, the PCM decoder, the
# afile output and the core modules are.
#
#   vlc_test.sh CHECK MODULE REFERENCE TUNES_DIR WORK CVLC
# CHECK: pcm-<file>-<song>-<stage>, seek-<file>-<song>-<stage>-<ms>,
#        titles, position, malformed
set -euo pipefail
check=$1 module=$2 reference=$3 tunes=$4 work=$5/$1 cvlc=$6

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
# The player's folder: readable by everyone, its output folder writable by
# the user the player runs as.
scratch=$(mktemp -d /tmp/velmo-vlc.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
mkdir -p "$scratch/plugins" "$scratch/home"
cp "$module" "$scratch/plugins/"
cp "$tunes/demo.qem" "$tunes/stereo.qem" "$scratch/"
# Malformed files: the first line is QEM, the rest does not make a playable tune.
printf 'QEM\n' >"$scratch/bare.qem"
printf 'QEM\r\nTYPE B\r\nPLAYER 1000\r\n\xff\xff\x00\x10\x00\x10\x60' >"$scratch/noinit.qem"
chmod -R a+rX "$scratch"
as_user=()
if [[ $(id -u) == 0 ]]; then
  chown nobody:nogroup "$scratch/home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

# vlc_run NAME ARGS...: plays into $scratch/home/NAME.wav; the log in $work/NAME.log.
vlc_run() {
  local name=$1
  shift
  local status=0
  timeout 300 "${as_user[@]}" env -i PATH="$PATH" HOME="$scratch/home" VLC_PLUGIN_PATH="$scratch/plugins" \
    "$cvlc" -vv --no-dbus --no-audio-time-stretch --aout=afile --audiofile-file="$scratch/home/$name.wav" \
    --audiofile-format=s16 --audiofile-channels=2 --audiofile-wav --play-and-exit "$@" \
    >"$work/$name.log" 2>&1 || status=$?
  cp "$work/$name.log" "$work/$name.full.log"
  grep -v ' debug: ' "$work/$name.full.log" >"$work/$name.log" || true
  (( status < 124 )) || fail "cvlc $* ended with status $status (timeout or signal); log: $work/$name.full.log"
  return 0
}

# wav_pcm NAME: the samples of the WAV file, after checking its format.
wav_pcm() {
  local wav=$scratch/home/$1.wav
  [[ -f $wav ]] || fail "$1: no output written; log:"$'\n'"$(cat "$work/$1.log")"
  [[ $(od -An -tx1 -j20 -N16 "$wav" | tr -d ' \n') == 0100020044ac000010b1020004001000 ]] ||
    fail "$1: not 16-bit stereo PCM at 44100 Hz"
  [[ $(dd if="$wav" bs=1 skip=36 count=4 2>/dev/null) == data ]] || fail "$1: no data chunk at byte 36"
  tail -c +45 "$wav" >"$work/$1.pcm"
}

# same_pcm NAME REFERENCE_FILE [tail]: the player's samples equal the
# library's (with tail: the player's last samples do).
same_pcm() {
  local got=$work/$1.pcm want=$2
  local got_size want_size
  got_size=$(stat -c %s "$got") want_size=$(stat -c %s "$want")
  (( want_size > 0 )) || fail "$1: the library's output is empty"
  if [[ ${3:-} == tail ]]; then
    (( got_size > want_size )) || fail "$1: $got_size bytes, expected more than the $want_size of the song's end"
    tail -c "$want_size" "$got" >"$got.tail"
    got=$got.tail
  elif (( got_size != want_size )); then
    fail "$1: $got_size bytes of PCM, the library gives $want_size"
  fi
  cmp "$got" "$want" || fail "$1: the PCM differs from the library's"
}

info() {  # FILE KEY [SONG]: a line of vlc_reference --info
  "$reference" "$scratch/$1" --info | awk -v k="$2" -v s="${3:-}" '$1 == k && (s == "" || $2 == s) { sub("^" k " " (s == "" ? "" : s " "), ""); print }'
}

# rc_session NAME COMMANDS FILE ARGS...: plays FILE with the remote-control
# interface reading the commands, one "sleep N" or command a line. The
# interface's input stays open after the commands (its end would stop the
# player) until the song has played to its end; its replies, without the
# CR the interface ends lines with, are in $work/NAME.log.
rc_session() {
  local name=$1 commands=$2
  shift 2
  vlc_run "$name" -I rc --rc-fake-tty "$@" < <(
    while read -r line; do
      if [[ $line == sleep* ]]; then sleep "${line#sleep }"; else echo "$line"; fi
    done <<<"$commands"
    exec sleep 300)
  kill "$!" 2>/dev/null || true
  sed -i 's/\r$//' "$work/$name.log"
}

case $check in
pcm-* | seek-*)
  IFS=- read -r kind file song stage start <<<"$check"
  mrl="file://$scratch/$file.qem"
  (( song == 0 )) || mrl+="#$song"
  args=()
  [[ $stage == exact ]] && args+=(--velmo-exact)
  [[ $kind == seek ]] && args+=(--start-time="$(awk -v ms="$start" 'BEGIN { printf "%.3f", ms / 1000 }')")
  "$reference" "$scratch/$file.qem" "$song" "$stage" ${start:+"$start"} >"$work/reference.pcm"
  vlc_run out "${args[@]}" "$mrl"
  wav_pcm out
  same_pcm out "$work/reference.pcm"
  grep -q 'using demux module "velmo"' "$work/out.full.log" || fail "another demuxer played $file.qem"
  ;;
titles)
  # The tags, the song's length, the title list; "next title" moves to song
  # 1, which then plays to its end.
  rc_session rc "sleep 3
info
get_length
title
title_n
sleep 2
title
get_length
info" "$scratch/demo.qem"
  log=$work/rc.log
  for key in title artist date; do
    grep -qxF "| $key: $(info demo.qem "$key")" "$log" || fail "no '$key: $(info demo.qem "$key")' in the stream info"
  done
  for n in 1 2; do grep -qxF "| track_number: $n" "$log" || fail "no track number $n"; done
  grep -qxF "| track_total: 2" "$log" || fail "no track total 2"
  # The replies: song 0's length (whole seconds), its title number, then
  # after "next title" the title number and length of song 1.
  replies=$(grep -E '^(> )*[0-9]+$' "$log" | sed 's/^[> ]*//' | tr '\n' ' ')
  expected="$(( $(info demo.qem length 0) / 1000 )) 0 1 $(( $(info demo.qem length 1) / 1000 )) "
  [[ $replies == "$expected" ]] || fail "replies '$replies', expected '$expected'"
  "$reference" "$scratch/demo.qem" 1 clickfree >"$work/song1.pcm"
  wav_pcm rc
  same_pcm rc "$work/song1.pcm" tail
  ;;
position)
  # A seek to half the song through the position (the position bar): the
  # rest of the song is the library's output after a seek there.
  half=$(( $(info demo.qem length 0) / 2 ))
  rc_session pos "sleep 2
seek 50%" "$scratch/demo.qem"
  "$reference" "$scratch/demo.qem" 0 clickfree "$half" >"$work/half.pcm"
  wav_pcm pos
  same_pcm pos "$work/half.pcm" tail
  ;;
malformed)
  # file | what the module reports
  while IFS='|' read -r file reason; do
    vlc_run "$file" "$scratch/$file.qem"
    grep -qF "velmo demux error: not a playable QEM tune: $reason" "$work/$file.log" ||
      fail "$file.qem: no error '$reason'; log:"$'\n'"$(cat "$work/$file.log")"
    if [[ -f $scratch/home/$file.wav ]]; then
      (( $(stat -c %s "$scratch/home/$file.wav") <= 44 )) || fail "$file.qem: PCM was written"
    fi
  done <<'EOF'
bare|no usable TYPE line
noinit|TYPE B needs INIT
EOF
  ;;
*)
  fail "unknown check $check"
  ;;
esac
echo "ok: $check"
