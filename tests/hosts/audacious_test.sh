#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Audacious input plug-in in the real player, run headless (audacious -H
# -q) with its file-writer output, in a private configuration folder. The
# samples it writes are compared byte for byte with the library's own output
# for the same song and output stage (velmo_ref).
#
# Audacious finds its plug-ins relative to its own program file, so the test
# copies the program into a private prefix whose plug-in folder holds only
# velmo's input plug-in, the file writer and the playlist format the player
# saves its playlist in: nothing else decodes the tunes, and no system
# configuration or plug-in choice is touched.
#
#   audacious_test.sh CHECK PLUGIN VELMO_REF TUNES_DIR WORK AUDACIOUS PREFIX PLUGIN_DIR
set -euo pipefail
check=$1 plugin=$2 ref=$3 tunes=$4 work=$5/$1 audacious=$6 prefix=$7 system_plugins=$8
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
mkdir -p "$config/playlists" "$XDG_RUNTIME_DIR" "$work/out"
chmod 700 "$XDG_RUNTIME_DIR"
# The file writer as the output (the only one there, chosen in the registry
# the player keeps of its plug-ins), 16-bit WAV files named by track number
# (the song) and file name.
writer=$root/$rel_plugins/Output/filewriter.so
printf 'format 11\noutput %s\nstamp %s\nversion 48\nflags 0\nname FileWriter Plugin\ndomain audacious-plugins\npriority 10\nabout 1\nconfig 1\nenabled 1\n' \
  "$writer" "$(stat -L -c %Y "$writer")" >"$config/plugin-registry"

# The player's configuration, with extra lines for its own section and
# velmo's: "audacious KEY=VALUE" or "velmo KEY=VALUE".
configure() {  # [SECTION KEY=VALUE]...
  local own=() velmo=()
  while (($#)); do
    if [[ $1 == velmo ]]; then velmo+=("$2"); else own+=("$2"); fi
    shift 2
  done
  {
    printf '[audacious]\noutput_bit_depth=16\n'
    printf '%s\n' "${own[@]}"
    printf '\n[filewriter]\nfileext=0\nfile_path=file://%s/out\nfilenamefromtags=FALSE\n' "$work"
    printf 'prependnumber=TRUE\nsave_original=FALSE\nuse_suffix=FALSE\n'
    printf '\n[velmo]\n'
    printf '%s\n' "${velmo[@]}"
  } >"$config/config"
}

run_audacious() {  # FILE...
  local rc=0
  timeout 120 "$root/$rel_bin/audacious" -H -q "$@" >"$work/audacious.log" 2>&1 || rc=$?
  [[ $rc -eq 0 ]] || fail "audacious exited $rc (124: timed out)"$'\n'"$(tail -20 "$work/audacious.log")"
}

# The WAV file the writer made for a song: 16-bit stereo PCM at 44100 Hz,
# its samples (from byte 44 on) into OUT.
samples() {  # WAV OUT
  [[ -f $1 ]] || fail "no file $1; written: $(ls "$work/out" | tr '\n' ,)"$'\n'"$(tail -20 "$work/audacious.log")"
  [[ $(od -An -tx1 -j20 -N16 "$1" | tr -d ' \n') == 0100020044ac000010b1020004001000 ]] ||
    fail "$1 is not 16-bit stereo PCM at 44100 Hz"
  [[ $(dd if="$1" bs=1 skip=36 count=4 2>/dev/null) == data ]] || fail "$1: no data chunk at byte 36"
  tail -c +45 "$1" >"$2"
}

same() {  # GOT WANT WHAT
  cmp -s "$1" "$2" || fail "$3: $(stat -c %s "$1") bytes of samples differ from the library's $(stat -c %s "$2")"
  echo "ok: $3 through Audacious: $(stat -c %s "$1") bytes identical"
}

# Plays the files and compares each song's WAV file with the library's
# output; ENTRIES lines: file, song (from 1), the WAV file's name after its
# track number, the library's options ("-": none), the first ms compared.
play_and_compare() {  # ENTRIES FILE...
  local entries=$1 file song wav opts from
  shift
  run_audacious "$@"
  while read -r file song wav opts from; do
    samples "$work/out/$song $wav" "$work/$wav-$song.pcm"
    [[ $opts == - ]] && opts=""
    # shellcheck disable=SC2086
    "$ref" "$file" $((song - 1)) $opts | tail -c +$((from * 441 / 10 * 4 + 1)) >"$work/$wav-$song.ref"
    same "$work/$wav-$song.pcm" "$work/$wav-$song.ref" "$(basename "$file") song $song $opts from $from ms"
  done <<<"$entries"
}

demo=$tunes/demo.qem
# A QEM tune under a name without the .qem extension: claimed by its content.
cp "$tunes/stereo.qem" "$work/stereo.tune"

case $check in
play)
  # The click-free output stage by default.
  configure
  play_and_compare "$demo 1 demo.wav - 0
$demo 2 demo.wav - 0
$work/stereo.tune 1 stereo.wav - 0" "$demo" "$work/stereo.tune"
  ;;

exact)
  configure velmo exact=TRUE
  play_and_compare "$demo 2 demo.wav --exact 0
$work/stereo.tune 1 stereo.wav --exact 0" "file://$demo?2" "$work/stereo.tune"
  ;;

tags)
  # The playlist the player saved holds the tags the library decoded and
  # each song's length as the library gave it. tagged.qem has a title in
  # Latin-1 and a tag of its own.
  sed -e 's/^NAME .*/NAME Caf\xe9 at night/' -e 's/^DATE 2026$/DATE 2026\nCOMPOSER  "Velmo team" /' "$demo" >"$work/tagged.qem"
  configure
  run_audacious "$demo" "$work/stereo.tune" "$work/tagged.qem"
  playlist=$(ls "$config"/playlists/*.audpl)
  # file, song, title as the playlist writes it, comment ("-": none)
  while read -r file song title comment; do
    uri="uri=file://$file?$song"
    [[ $(basename "$file") == stereo.tune ]] && uri="uri=file://$file"
    entry=$(awk -v uri="$uri" '/^uri=/ { on = ($0 == uri) } on' "$playlist")
    [[ -n $entry ]] || fail "the playlist has no entry $uri:"$'\n'"$(cat "$playlist")"
    wants=("title=$title" "artist=Velmo%20team" "date=2026" "year=2026" "track-number=$song"
           "length=$("$ref" "$file" $((song - 1)) --end | cut -d' ' -f1)" "codec=QEM")
    [[ $comment == - ]] || wants+=("comment=$comment")
    for want in "${wants[@]}"; do
      grep -qx -- "$want" <<<"$entry" || fail "$uri lacks $want:"$'\n'"$entry"
    done
    [[ $comment != - ]] || ! grep -q "^comment=" <<<"$entry" || fail "$uri has a comment:"$'\n'"$entry"
    echo "ok: $uri: $(grep -c . <<<"$entry") fields, title, artist, date, track and length as the library gives them"
  done <<EOF
$demo 1 Morning%20Circuit%20/%20Night%20Wires -
$demo 2 Morning%20Circuit%20/%20Night%20Wires -
$work/stereo.tune 1 Two%20Rooms -
$work/tagged.qem 1 Caf%C3%A9%20at%20night COMPOSER%3A%20Velmo%20team
EOF
  # Every song of the demo tune is its own entry, and nothing else is there.
  [[ $(grep -c '^uri=' "$playlist") -eq 5 ]] || fail "the playlist should list 5 songs:"$'\n'"$(cat "$playlist")"
  ;;

seek)
  # Audacious resumes the playing entry of its playlist at the time it was
  # at (as after a restart while playing), a seek that reaches the plug-in
  # through check_seek. One run per seek: song 2 from 0:20 and from within
  # its fade, song 1 at and past its end, where the song ends at once.
  # song ms
  while read -r song ms; do
    rm -rf "$work/out" "$config/playlists" && mkdir -p "$work/out" "$config/playlists"
    printf 'title=Now%%20Playing\nuri=file://%s?%d\n' "$demo" "$song" >"$config/playlists/1000.audpl"
    printf 1000 >"$config/playlists/order"
    printf 'active 0\nplaying 0\nplaylist 0\nposition 0\nresume-state 1\nresume-time %d\n' "$ms" >"$config/playlist-state"
    configure audacious resume_playback_on_startup=TRUE audacious always_resume_paused=FALSE
    run_audacious
    samples "$work/out/$song demo.wav" "$work/seek-$ms.pcm"
    "$ref" "$demo" $((song - 1)) | tail -c +$((ms * 441 / 10 * 4 + 1)) >"$work/seek-$ms.ref"
    same "$work/seek-$ms.pcm" "$work/seek-$ms.ref" "demo.qem song $song from a seek to $ms ms"
  done <<EOF
2 20000
2 65000
1 38000
1 50000
EOF
  ;;

many_songs)
  # A header that declares 65535 songs: the player lists the songs as
  # entries (the first 32767: it counts subtunes in a short) and reads each
  # entry's tags, which costs nothing per declared song; it plays the first
  # (then stops, as "stop after this song" asks).
  sed 's/^SONGS 2\r\?$/SONGS 65535/' "$demo" >"$work/many.qem"
  grep -aq '^SONGS 65535' "$work/many.qem" || fail "no SONGS line replaced"
  configure audacious stop_after_current_song=TRUE
  play_and_compare "$work/many.qem 1 many.wav - 0" "$work/many.qem"
  playlist=$(ls "$config"/playlists/*.audpl)
  [[ $(grep -c '^uri=' "$playlist") -eq 32767 ]] || fail "the playlist lists $(grep -c '^uri=' "$playlist") songs, not 32767"
  # The player quits without waiting for its reading of every entry's tags;
  # of the entries it read, only the song it played has a length (the
  # header states only song 1's, and an entry's listing plays nothing).
  measured=$(awk '/^uri=/ { uri = $0 } /^length=/ && uri !~ /[?]1$/ { print uri }' "$playlist")
  [[ -z $measured ]] || fail "entries listed with a length that listing cannot know:"$'\n'"$(head -5 <<<"$measured")"
  echo "ok: 32767 entries listed, $(grep -c '^title=' "$playlist") with their tags read, none measured"
  ;;

cross)
  # For the cross-client test: each song of CROSS_SONGS ("file song" lines,
  # songs from 1) played by Audacious in the stage CROSS_STAGE (exact or
  # click-free), its samples written to CROSS_OUT/N.pcm (N counting the
  # lines from 1), and the title Audacious lists to CROSS_OUT/N.title.
  if [[ $CROSS_STAGE == exact ]]; then configure velmo exact=TRUE; else configure; fi
  n=0 uris=()
  while read -r file song; do uris+=("file://$file?$song"); done <<<"$CROSS_SONGS"
  run_audacious "${uris[@]}"
  playlist=$(ls "$config"/playlists/*.audpl)
  while read -r file song; do
    n=$((n + 1))
    wav=$(ls "$work/out" | grep -x "$song $(basename "${file%.*}").wav") || fail "no WAV file for $file song $song"
    samples "$work/out/$wav" "$CROSS_OUT/$n.pcm"
    awk -v uri="uri=file://$file?$song" '/^uri=/ { on = ($0 == uri) } on && /^title=/ { print substr($0, 7); exit }' \
      "$playlist" >"$CROSS_OUT/$n.title"
    rm -f "$work/out/$wav"
  done <<<"$CROSS_SONGS"
  ;;

*)
  fail "unknown check $check"
  ;;
esac
