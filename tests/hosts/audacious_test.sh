#!/usr/bin/env bash
# The Audacious input plug-in in the real player, run headless (audacious -H
# -q) with its file-writer output, in a private configuration folder.
#
# Audacious finds its plug-ins relative to its own program file, so the test
# copies the program into a private prefix whose plug-in folder holds only
# velmo's input plug-in, the file writer and the playlist format the player
# saves its playlist in: nothing else decodes the tunes, and no system
# configuration or plug-in choice is touched.
#
#   audacious_test.sh CHECK PLUGIN VELMO TUNES_DIR WORK AUDACIOUS PREFIX PLUGIN_DIR
set -euo pipefail
check=$1 plugin=$2 velmo=$3 tunes=$4 work=$5/$1 audacious=$6 prefix=$7 system_plugins=$8
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The private prefix: bin/audacious and the plug-in folder at the same places
# relative to it as in the system's installation.
root=$work/root
rel_bin=$(dirname "$(readlink -f "$audacious")")
rel_bin=${rel_bin#"$prefix"/}
rel_plugins=${system_plugins#"$prefix"/}
mkdir -p "$root/$rel_bin" "$root/$rel_plugins"/{Input,Output,Container}
cp "$(readlink -f "$audacious")" "$root/$rel_bin/audacious"
ln -s "$plugin" "$root/$rel_plugins/Input/"
ln -s "$system_plugins/Output/filewriter.so" "$root/$rel_plugins/Output/"
ln -s "$system_plugins/Container/audpl.so" "$root/$rel_plugins/Container/"

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache
export XDG_RUNTIME_DIR=$work/home/run
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
config=$XDG_CONFIG_HOME/audacious
mkdir -p "$config" "$XDG_RUNTIME_DIR" "$work/out"
chmod 700 "$XDG_RUNTIME_DIR"
# The file writer as the output (the only one there, chosen in the registry
# the player keeps of its plug-ins), 16-bit WAV files named by track number
# (the song) and file name.
writer=$root/$rel_plugins/Output/filewriter.so
printf 'format 11\noutput %s\nstamp %s\nversion 48\nflags 0\nname FileWriter Plugin\ndomain audacious-plugins\npriority 10\nabout 1\nconfig 1\nenabled 1\n' \
  "$writer" "$(stat -L -c %Y "$writer")" >"$config/plugin-registry"
cat >"$config/config" <<EOF
[audacious]
output_bit_depth=16

[filewriter]
fileext=0
file_path=file://$work/out
filenamefromtags=FALSE
prependnumber=TRUE
save_original=FALSE
use_suffix=FALSE
EOF

# A QEM tune under a name without the .qem extension: claimed by its content.
cp "$tunes/stereo.qem" "$work/stereo.tune"
timeout 120 "$root/$rel_bin/audacious" -H -q "$tunes/demo.qem" "$work/stereo.tune" >"$work/audacious.log" 2>&1 ||
  fail "audacious exited $? "$'\n'"$(cat "$work/audacious.log")"

length_ms() {  # FILE SONG(from 1)
  "$velmo" info --json "$1" | grep -o '"length_ms":[0-9]*' | sed -n "$2p" | cut -d: -f2
}

# file, song, the WAV file's name after its track number
entries="$tunes/demo.qem 1 demo.wav
$tunes/demo.qem 2 demo.wav
$work/stereo.tune 1 stereo.wav"

case $check in
play)
  while read -r file song wav; do
    pos=${wav%.wav}-$song
    wav="$work/out/$song $wav"
    [[ -f $wav ]] || fail "no file $wav; written: $(ls "$work/out" | tr '\n' ,)"$'\n'"$(cat "$work/audacious.log")"
    # 16-bit stereo PCM at 44100 Hz, the samples from byte 44 on.
    [[ $(od -An -tx1 -j20 -N16 "$wav" | tr -d ' \n') == 0100020044ac000010b1020004001000 ]] ||
      fail "$wav is not 16-bit stereo PCM at 44100 Hz"
    [[ $(dd if="$wav" bs=1 skip=36 count=4 2>/dev/null) == data ]] || fail "$wav: no data chunk at byte 36"
    ms=$(length_ms "$file" "$song")
    tail -c +45 "$wav" >"$work/$pos.pcm"
    "$velmo" render "$file" -s "$song" -l "$((ms / 1000)).$(printf %03d $((ms % 1000)))" -q -o - >"$work/$pos.tool"
    cmp -s "$work/$pos.pcm" "$work/$pos.tool" ||
      fail "$wav: $(stat -c %s "$work/$pos.pcm") bytes of samples differ from velmo render's $(stat -c %s "$work/$pos.tool")"
    echo "ok: $(basename "$file") song $song through Audacious: $(stat -c %s "$work/$pos.pcm") bytes identical"
  done <<<"$entries"
  ;;

tags)
  # The playlist the player saved holds the tags the plug-in read.
  playlist=$(ls "$config"/playlists/*.audpl)
  while read -r file song _; do
    uri="uri=file://$file?$song"
    [[ $(basename "$file") == stereo.tune ]] && uri="uri=file://$file"
    entry=$(awk -v uri="$uri" '/^uri=/ { on = ($0 == uri) } on' "$playlist")
    [[ -n $entry ]] || fail "the playlist has no entry $uri:"$'\n'"$(cat "$playlist")"
    if [[ $file == *demo.qem ]]; then title="Morning%20Circuit%20/%20Night%20Wires"; else title="Two%20Rooms"; fi
    for want in "title=$title" "artist=Velmo%20team" "date=2026" "year=2026" "track-number=$song" \
                "length=$(length_ms "$file" "$song")" "codec=QEM"; do
      grep -qx -- "$want" <<<"$entry" || fail "$uri lacks $want:"$'\n'"$entry"
    done
    echo "ok: $uri: $(grep -c . <<<"$entry") fields, title, artist, date, track and length as the header and the tool give them"
  done <<<"$entries"
  # Every song of the demo tune is its own entry, and nothing else is there.
  [[ $(grep -c '^uri=' "$playlist") -eq 3 ]] || fail "the playlist should list 3 songs:"$'\n'"$(cat "$playlist")"
  ;;

*)
  fail "unknown check $check"
  ;;
esac
