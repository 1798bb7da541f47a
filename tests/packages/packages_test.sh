#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks of the manual page, the bash completion and the Debian packages.
#
#   packages_test.sh man_page   SOURCE VELMO WORK
#   packages_test.sh completion SOURCE VELMO WORK
#   packages_test.sh debs       SOURCE VELMO WORK VERSION MULTIARCH CC HAVE_VLC
#
# VELMO is the build's own tool. Exit status 0 when every check holds, 1 when
# one fails, 77 when a program the check needs is missing.
set -u -o pipefail

check=${1-} src=${2-} velmo=${3-} work=${4-}
[[ -n $check && -d $src && -x $velmo && -n $work ]] || { echo "usage: $0 CHECK SOURCE VELMO WORK ..." >&2; exit 2; }
page=$src/packaging/velmo.1
completion=$src/packaging/velmo.bash-completion

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
skip() { echo "skipped: $*"; exit 77; }
need() { local p; for p in "$@"; do command -v "$p" >/dev/null || skip "$p not found"; done; }
finish() {
  if [[ $failures -ne 0 ]]; then echo "$check: $failures failure(s); files in $work" >&2; exit 1; fi
  echo "$check: ok"
  exit 0
}

rm -rf "$work"
mkdir -p "$work"

# The options a help text lists: -x and --xyz at the start of an entry or
# after a comma (descriptions name other options only after a space and a
# word, as in "Excludes: --solo", which is listed by its own entry as well).
help_options() { grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[ ,]*//' | sort -u; }
subcommands=(info render play bench dump roll)

man_page() {
  need man
  local warnings
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man --warnings -l velmo.1 says:"$'\n'"$warnings"
  MANWIDTH=80 man -l "$page" >"$work/velmo.txt" 2>/dev/null || fail "man -l velmo.1 failed"
  # The page's option entries: the first line after each .TP, with \- as -.
  awk 'tp { print; tp = 0 } /^\.TP/ { tp = 1 }' "$page" | sed 's/\\-/-/g' >"$work/entries.txt"
  [[ -s $work/entries.txt ]] || fail "velmo.1 has no .TP entries"
  local sub opt helps=("")
  helps+=("${subcommands[@]}")
  for sub in "${helps[@]}"; do
    # shellcheck disable=SC2086  # no subcommand: the tool's own --help
    "$velmo" $sub --help >"$work/help-${sub:-velmo}.txt" 2>&1 || fail "velmo $sub --help failed"
    local count=0
    while read -r opt; do
      count=$((count + 1))
      grep -qE -- "(^|[^A-Za-z0-9-])${opt}([^A-Za-z0-9-]|$)" "$work/entries.txt" ||
        fail "velmo ${sub:+$sub }$opt is in --help but has no entry in velmo.1"
    done < <(help_options <"$work/help-${sub:-velmo}.txt")
    [[ $count -gt 0 ]] || fail "velmo ${sub:+$sub }--help lists no options"
    # Every subcommand has a section of its own in the page's COMMANDS.
    [[ -z $sub ]] || grep -qxF ".B $sub" "$page" || fail "velmo.1 does not describe the subcommand $sub"
  done
  finish
}

completion() {
  local bc=/usr/share/bash-completion/bash_completion
  [[ -f $bc ]] || skip "$bc not found (Debian package bash-completion)"
  mkdir -p "$work/dir/sub"
  touch "$work/dir/a.qem" "$work/dir/B.QEM" "$work/dir/c.wav" "$work/dir/d.flac" "$work/dir/e.txt"
  local sub
  for sub in "${subcommands[@]}"; do
    "$velmo" "$sub" --help | help_options | grep -- '^--' | tr '\n' ' ' >"$work/options-$sub.txt"
  done
  # Each case: the words typed (the last one being completed) | what must be
  # offered | what must not. $opts_SUB stands for every long option SUB's
  # --help lists.
  local cases=(
    "velmo |info render play bench dump roll a.qem B.QEM|c.wav"
    "velmo -|--help --version --shuffle --volume|--output"
    "velmo a.qem --sh|--shuffle|--stems"
    "velmo r|render|info play"
    "velmo --ver|--version|info"
    "velmo info --|\$opts_info|--output --fade"
    "velmo render --|\$opts_render|--json"
    "velmo play --|\$opts_play|--output --stems --json"
    "velmo bench --|\$opts_bench|--output --fade --json"
    "velmo render -|-o -s -a -l -f -j -q -v|--json"
    "velmo bench -|-s -l -h|-o -a -f"
    "velmo render --ex|--exact|--json"
    "velmo play --ex|--exact|--stems"
    "velmo render --fo|--format|--fade"
    "velmo render --format |s16 f32|a.qem"
    "velmo render a.qem -o |c.wav d.flac sub|a.qem e.txt"
    "velmo dump --format |text csv json|s16"
    "velmo roll a.qem -o |sub|c.wav a.qem"
    "velmo dump --|\$opts_dump|--output"
    "velmo roll --|\$opts_roll|--json"
    "velmo render |a.qem B.QEM sub|c.wav e.txt"
    "velmo play -s 1 |a.qem B.QEM|c.wav"
    "velmo play --song |-|a.qem"
    "velmo render --mute |-|a.qem"
  )
  local c
  for c in "${cases[@]}"; do
    IFS='|' read -r typed want refuse <<<"$c"
    for sub in "${subcommands[@]}"; do
      want=${want//\$opts_$sub/$(cat "$work/options-$sub.txt")}
    done
    # The completion runs in a fresh shell in the scratch folder, with the
    # build's tool as the command typed.
    local got
    got=$(cd "$work/dir" && VELMO="$velmo" TYPED="$typed" bash -c '
      source /usr/share/bash-completion/bash_completion
      source "$1"
      read -ra COMP_WORDS <<<"$TYPED"
      [[ $TYPED == *" " ]] && COMP_WORDS+=("")
      COMP_WORDS[0]=$VELMO
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE=$VELMO${TYPED#velmo} && COMP_POINT=${#COMP_LINE}
      _velmo velmo
      printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" 2>&1)
    local w
    for w in $want; do
      if [[ $w == - ]]; then
        [[ -z $got ]] || fail "'$typed': offers $(echo $got), expected nothing"
      else
        grep -qxF -- "$w" <<<"$got" || fail "'$typed': $w not offered (got: $(echo $got))"
      fi
    done
    for w in $refuse; do
      ! grep -qxF -- "$w" <<<"$got" || fail "'$typed': $w offered"
    done
  done
  finish
}

debs() {
  local version=${5-} multiarch=${6-} cc=${7-} have_vlc=${8-}
  [[ -n $version && -n $multiarch && -n $cc && -n $have_vlc ]] || { echo "usage: $0 debs SOURCE VELMO WORK VERSION MULTIARCH CC HAVE_VLC" >&2; exit 2; }
  need dpkg-deb dpkg-shlibdeps dpkg-buildflags lintian cpack pkg-config readelf
  local debs=$work/debs root=$work/root
  echo "-- scripts/package.sh"
  "$src/scripts/package.sh" --build "$work/build" --out "$debs" >"$work/package.log" 2>&1 ||
    { cat "$work/package.log" >&2; fail "scripts/package.sh failed"; finish; }

  local names=(libvelmo1 libvelmo-dev velmo gstreamer1.0-velmo audacious-plugin-velmo)
  [[ $have_vlc == 1 ]] && names+=(vlc-plugin-velmo)
  local expected got
  expected=$(printf '%s\n' "${names[@]}" | sort)
  got=$(for d in "$debs"/*.deb; do dpkg-deb -f "$d" Package; done | sort)
  [[ $got == "$expected" ]] || fail "packages built: $(echo $got); expected: $(echo $expected)"

  echo "-- lintian and the control fields"
  local name deb
  for name in "${names[@]}"; do
    deb=$debs/${name}_${version}_amd64.deb
    [[ -f $deb ]] || { fail "no $deb"; continue; }
    lintian --pedantic -I "$deb" >"$work/lintian-$name.txt" 2>/dev/null
    sed "s/^/   /" "$work/lintian-$name.txt"
    ! grep -q '^E:' "$work/lintian-$name.txt" || fail "lintian reports errors on $name"
    [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "$name: version is not $version"
    # Every package holding binaries depends on what dpkg-shlibdeps found.
    if [[ $name != libvelmo-dev ]]; then
      dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' || fail "$name: no libc6 among its dependencies"
    fi
    dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x $name"
    [[ -f $root/usr/share/doc/$name/copyright ]] || fail "$name: no /usr/share/doc/$name/copyright"
  done
  local dev=$debs/libvelmo-dev_${version}_amd64.deb lib=$debs/libvelmo1_${version}_amd64.deb
  dpkg-deb -f "$dev" Depends | grep -qF "libvelmo1 (= $version)" || fail "libvelmo-dev does not depend on libvelmo1 (= $version)"
  dpkg-deb -f "$debs/velmo_${version}_amd64.deb" Depends | grep -q 'libsndfile1' || fail "velmo does not depend on libsndfile1"
  dpkg-deb -f "$debs/gstreamer1.0-velmo_${version}_amd64.deb" Depends | grep -q 'libgstreamer1.0-0' ||
    fail "gstreamer1.0-velmo does not depend on libgstreamer1.0-0"
  [[ $(dpkg-deb -I "$lib" shlibs 2>/dev/null) == "libvelmo 1 libvelmo1 (>= $version)" ]] || fail "libvelmo1: shlibs is not 'libvelmo 1 libvelmo1 (>= $version)'"
  dpkg-deb -I "$lib" triggers 2>/dev/null | grep -qx 'activate-noawait ldconfig' || fail "libvelmo1: no ldconfig trigger"

  echo "-- the unpacked files"
  local libdir=$root/usr/lib/$multiarch major=${version%%.*}
  local files=(usr/bin/velmo usr/share/man/man1/velmo.1.gz usr/share/bash-completion/completions/velmo
    usr/share/doc/velmo/NEWS.gz usr/include/velmo/velmo.h "usr/lib/$multiarch/libvelmo.so.$version"
    "usr/lib/$multiarch/libvelmo.a" "usr/lib/$multiarch/pkgconfig/velmo.pc"
    "usr/lib/$multiarch/cmake/velmo/velmoConfig.cmake" "usr/lib/$multiarch/gstreamer-1.0/libgstvelmo.so")
  local f
  for f in "${files[@]}"; do [[ -f $root/$f ]] || fail "not unpacked: /$f"; done
  [[ $(readlink "$libdir/libvelmo.so.$major") == "libvelmo.so.$version" ]] || fail "libvelmo.so.$major is not a link to libvelmo.so.$version"
  [[ $(readlink "$libdir/libvelmo.so") == "libvelmo.so.$major" ]] || fail "libvelmo.so is not a link to libvelmo.so.$major"
  readelf -d "$libdir/libvelmo.so.$version" | grep -qF "Library soname: [libvelmo.so.$major]" || fail "libvelmo.so.$version: soname is not libvelmo.so.$major"
  # Every entry the library exports carries the version node VELMO_1.
  local unversioned
  unversioned=$(readelf -W --dyn-syms "$libdir/libvelmo.so.$version" | awk '$7 != "UND" && $8 ~ /^velmo_/ && $8 !~ /@@VELMO_1$/ { print $8 }')
  [[ -z $unversioned ]] || fail "exported without the version node VELMO_1: $unversioned"
  readelf -W --dyn-syms "$libdir/libvelmo.so.$version" | grep -q 'velmo_open_file@@VELMO_1' || fail "velmo_open_file@@VELMO_1 not exported"
  # The Audacious plug-in where Audacious looks: its plugin_dir/Input, under the root.
  local aud
  aud=$(pkg-config --variable=plugin_dir audacious 2>/dev/null)
  if [[ -n $aud ]]; then
    [[ -f $root$aud/Input/velmo-audacious.so ]] || fail "not unpacked: $aud/Input/velmo-audacious.so"
  else
    [[ -n $(find "$root" -name velmo-audacious.so -path '*/audacious/Input/*') ]] || fail "no audacious/Input/velmo-audacious.so"
  fi
  zcat "$root/usr/share/man/man1/velmo.1.gz" | cmp -s - "$page" || fail "the packaged manual page is not packaging/velmo.1"

  echo "-- the packaged tool renders as the build's own"
  mkdir -p "$work/render/packaged" "$work/render/build"
  cp "$src/tunes/demo.qem" "$work/render/packaged/"
  cp "$src/tunes/demo.qem" "$work/render/build/"
  LD_LIBRARY_PATH=$libdir "$root/usr/bin/velmo" render -q "$work/render/packaged/demo.qem" ||
    fail "the packaged velmo render tunes/demo.qem failed"
  "$velmo" render -q "$work/render/build/demo.qem" || fail "the build's velmo render failed"
  if [[ -s $work/render/packaged/demo.wav ]]; then
    cmp "$work/render/packaged/demo.wav" "$work/render/build/demo.wav" || fail "demo.wav differs between the packaged and the build's tool"
  else
    fail "the packaged velmo wrote no demo.wav"
  fi
  [[ $(LD_LIBRARY_PATH=$libdir "$root/usr/bin/velmo" --version | head -n 1) == "velmo $version (library $version)" ]] ||
    fail "the packaged velmo --version does not begin 'velmo $version (library $version)'"

  echo "-- GStreamer finds velmodec in the unpacked tree"
  if command -v gst-inspect-1.0 >/dev/null; then
    # Only the unpacked plug-in folder and a scratch registry: the machine's
    # own registry and plug-ins are neither read nor written.
    local gst_out
    gst_out=$(env -u GST_PLUGIN_PATH GST_PLUGIN_SYSTEM_PATH="$libdir/gstreamer-1.0" \
      GST_REGISTRY="$work/gst-registry.bin" gst-inspect-1.0 velmodec 2>&1) || fail "gst-inspect-1.0 velmodec failed: $gst_out"
    grep -qF "$libdir/gstreamer-1.0/libgstvelmo.so" <<<"$gst_out" || fail "gst-inspect-1.0 velmodec does not name the unpacked libgstvelmo.so"
    grep -qF "audio/x-qem" <<<"$gst_out" || fail "velmodec does not take audio/x-qem"
  else
    echo "   gst-inspect-1.0 not found: not checked"
  fi

  echo "-- a program builds against the unpacked libvelmo-dev"
  local pc_dir=$libdir/pkgconfig
  [[ $(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion velmo) == "$version" ]] || fail "pkg-config --modversion velmo is not $version"
  [[ $(PKG_CONFIG_PATH=$pc_dir pkg-config --print-requires-private velmo) == soxr ]] || fail "velmo.pc: Requires.private is not soxr"
  local flags
  flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs velmo) || fail "pkg-config --cflags --libs velmo"
  # shellcheck disable=SC2086  # the flags are meant to split into words
  if "$cc" -Wall -Wextra -Werror -o "$work/render_raw" "$src/examples/render_raw.c" $flags; then
    [[ $(LD_LIBRARY_PATH=$libdir ldd "$work/render_raw" | sed -n 's/^[[:space:]]*libvelmo\.so\.[0-9]* => \([^ ]*\).*/\1/p') -ef $libdir/libvelmo.so.$major ]] ||
      fail "render_raw does not load the unpacked libvelmo.so.$major"
    LD_LIBRARY_PATH=$libdir "$work/render_raw" "$src/tunes/demo.qem" >"$work/render_raw.pcm" || fail "render_raw failed"
    [[ $(stat -c %s "$work/render_raw.pcm") -eq $((10 * 44100 * 4)) ]] || fail "render_raw wrote $(stat -c %s "$work/render_raw.pcm") bytes, expected 10 s"
  else
    fail "examples/render_raw.c does not build with the unpacked package's pkg-config flags"
  fi
  finish
}

case $check in
  man_page) man_page ;;
  completion) completion ;;
  debs) debs "$@" ;;
  *) echo "unknown check $check" >&2; exit 2 ;;
esac
