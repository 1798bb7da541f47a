#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and builds the examples against it
# the two ways a user would: with pkg-config and a plain compiler, and as a
# CMake project using find_package(velmo). Every program's PCM must be what
# the plug-in module renders for the same tune and song, byte for byte.
#
# install_test.sh SOURCE BUILD WORK LIBDIR VERSION CC CMAKE GENERATOR PLUGIN_PCM PLUGIN \
#                 cflags=CFLAGS ldflags=LDFLAGS
# CFLAGS and LDFLAGS are the build's own C compiler and linker flags, given to
# the programs built here as well: in a sanitizer build the library needs the
# sanitizer runtime in the program.
set -u -o pipefail

if [[ $# -ne 12 || ${11} != cflags=* || ${12} != ldflags=* ]]; then
  echo "usage: $0 SOURCE BUILD WORK LIBDIR VERSION CC CMAKE GENERATOR PLUGIN_PCM PLUGIN cflags=CFLAGS ldflags=LDFLAGS" >&2
  exit 2
fi
src=$1 build=$2 work=$3 libdir=$4 version=$5 cc=$6 cmake=$7 generator=$8 plugin_pcm=$9 plugin=${10}
build_cflags=${11#cflags=} build_ldflags=${12#ldflags=}
read -ra cflags <<<"$build_cflags -Wall -Wextra -Werror"
read -ra ldflags <<<"$build_ldflags"

seconds=10
expected_bytes=$((seconds * 44100 * 4))  # 441000 stereo frames of 2 x 16 bits
demo=$src/tunes/demo.qem
stereo=$src/tunes/stereo.qem

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
die() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# Nothing from the calling environment may decide which library is found.
unset LD_LIBRARY_PATH PKG_CONFIG_PATH PKG_CONFIG_LIBDIR CMAKE_PREFIX_PATH velmo_DIR velmo_ROOT

rm -rf "$work"
mkdir -p "$work/pcm" || die "cannot create $work"
prefix=$work/prefix
lib=$prefix/$libdir
major=${version%%.*}

step "install into $prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; die "cmake --install failed"; }

for f in include/velmo/velmo.h "$libdir/libvelmo.a" "$libdir/libvelmo.so.$version" \
         "$libdir/pkgconfig/velmo.pc" "$libdir/cmake/velmo/velmoConfig.cmake" \
         "$libdir/cmake/velmo/velmoConfigVersion.cmake" "$libdir/cmake/velmo/velmoTargets.cmake"; do
  [[ -f $prefix/$f && ! -L $prefix/$f ]] || fail "not installed as a file: $f"
done
# The soname links: libvelmo.so -> libvelmo.so.MAJOR -> libvelmo.so.VERSION.
[[ $(readlink "$lib/libvelmo.so") == "libvelmo.so.$major" ]] || fail "libvelmo.so is not a link to libvelmo.so.$major"
[[ $(readlink "$lib/libvelmo.so.$major") == "libvelmo.so.$version" ]] || fail "libvelmo.so.$major is not a link to libvelmo.so.$version"
soname=$(readelf -d "$lib/libvelmo.so.$version" 2>/dev/null | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == "libvelmo.so.$major" ]] || fail "SONAME of libvelmo.so.$version is '$soname', expected libvelmo.so.$major"
cmp -s "$src/include/velmo/velmo.h" "$prefix/include/velmo/velmo.h" || fail "the installed velmo.h differs from the source"
[[ $failures -eq 0 ]] || die "the installed tree is incomplete"

step "build render_raw with pkg-config"
export PKG_CONFIG_PATH=$lib/pkgconfig
[[ $(pkg-config --modversion velmo) == "$version" ]] || die "pkg-config --modversion velmo is not $version"
pc_flags=$(pkg-config --cflags --libs velmo) || die "pkg-config --cflags --libs velmo failed"
echo "   pkg-config: $pc_flags"
# shellcheck disable=SC2086  # the flags are meant to split into words
"$cc" "${cflags[@]}" -o "$work/render_raw_pc" "$src/examples/render_raw.c" $pc_flags "${ldflags[@]}" ||
  die "render_raw.c does not build with pkg-config's flags"

step "build the examples with find_package(velmo)"
"$cmake" -S "$src/examples" -B "$work/examples" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="${cflags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${ldflags[*]}" \
  >"$work/examples.log" 2>&1 &&
  "$cmake" --build "$work/examples" >>"$work/examples.log" 2>&1 ||
  { cat "$work/examples.log"; die "the examples project does not build against the installed package"; }
found=$(sed -n 's/^velmo_DIR:PATH=//p' "$work/examples/CMakeCache.txt")
[[ $found -ef $lib/cmake/velmo ]] || die "find_package(velmo) found '$found', not the package in $lib/cmake/velmo"

# Each dynamically linked program must load the installed libvelmo.so: the
# pkg-config one through LD_LIBRARY_PATH, the CMake one through the run path
# CMake gives it. The static one must not need it at all.
loaded_from() { ldd "$1" | sed -n 's/^[[:space:]]*libvelmo\.so[^ ]* => \([^ ]*\).*/\1/p'; }
[[ $(LD_LIBRARY_PATH=$lib loaded_from "$work/render_raw_pc") -ef $lib/libvelmo.so.$major ]] ||
  fail "render_raw (pkg-config) does not load $lib/libvelmo.so.$major"
for p in render_raw two_threads; do
  [[ $(loaded_from "$work/examples/$p") -ef $lib/libvelmo.so.$major ]] ||
    fail "$p (CMake) does not load $lib/libvelmo.so.$major"
done
if readelf -d "$work/examples/render_raw_static" | grep -q 'NEEDED.*libvelmo'; then
  fail "render_raw_static needs libvelmo.so"
fi
[[ $failures -eq 0 ]] || die "a program links the wrong library"

# check_pcm FILE WHAT: the right length, and not silence (silence everywhere
# would make every comparison below hold).
check_pcm() {
  local size
  size=$(stat -c %s "$1")
  if [[ $size -ne $expected_bytes ]]; then
    fail "$2: $size bytes, expected $expected_bytes"
  elif cmp -s -n "$size" "$1" /dev/zero; then
    fail "$2: all zero"
  fi
}
# same FILE_A FILE_B WHAT
same() {
  if ! cmp -s "$1" "$2"; then
    fail "$3: $(basename "$1") and $(basename "$2") differ ($(cmp "$1" "$2" 2>&1 | sed 's/.* differ: //'))"
  fi
}

# The songs of demo.qem rendered: "" renders what plays right after opening
# (no song selected), a number selects that song. Each is compared with the
# plug-in's PCM for the same tune, seeked to the same song, in a fresh process.
songs=("" 0 1)

step "plug-in PCM"
for song in "${songs[@]}"; do
  ref=$work/pcm/plugin_demo${song:+_$song}.raw
  "$plugin_pcm" "$plugin" "$demo" $seconds $song >"$ref" || fail "plug-in: demo.qem${song:+ song $song}"
  check_pcm "$ref" "plug-in demo.qem${song:+ song $song}"
done
"$plugin_pcm" "$plugin" "$stereo" $seconds >"$work/pcm/plugin_stereo.raw" || fail "plug-in: stereo.qem"
check_pcm "$work/pcm/plugin_stereo.raw" "plug-in stereo.qem"
# Song 1 is other music than song 0, and stereo.qem other than demo.qem.
cmp -s "$work/pcm/plugin_demo_0.raw" "$work/pcm/plugin_demo_1.raw" && fail "plug-in: songs 0 and 1 of demo.qem are the same"
cmp -s "$work/pcm/plugin_demo.raw" "$work/pcm/plugin_stereo.raw" && fail "plug-in: demo.qem and stereo.qem are the same"

step "render_raw"
for song in "${songs[@]}"; do
  name=demo${song:+_$song}
  args=("$demo" $song)
  LD_LIBRARY_PATH=$lib "$work/render_raw_pc" "${args[@]}" >"$work/pcm/pc_$name.raw" ||
    fail "render_raw (pkg-config) ${args[*]}"
  # The CMake builds write through -o rather than to standard output.
  "$work/examples/render_raw" -o "$work/pcm/cmake_$name.raw" "${args[@]}" ||
    fail "render_raw (CMake) ${args[*]}"
  "$work/examples/render_raw_static" -o "$work/pcm/static_$name.raw" "${args[@]}" ||
    fail "render_raw_static ${args[*]}"
  for kind in pc cmake static; do
    check_pcm "$work/pcm/${kind}_$name.raw" "render_raw ($kind) ${args[*]}"
    same "$work/pcm/${kind}_$name.raw" "$work/pcm/plugin_$name.raw" "render_raw ($kind) ${args[*]} against the plug-in"
  done
done

step "two_threads"
"$work/examples/two_threads" "$demo" "$work/pcm/threads_demo.raw" "$stereo" "$work/pcm/threads_stereo.raw" ||
  fail "two_threads"
for t in demo stereo; do
  check_pcm "$work/pcm/threads_$t.raw" "threads_$t"
  same "$work/pcm/threads_$t.raw" "$work/pcm/plugin_$t.raw" "two_threads against the plug-in"
done

# Failures are reported with the library's status text and write no PCM.
step "render_raw failures"
printf 'not a tune\n' >"$work/not_a_tune.qem"
bad_cases=(
  "$work/missing.qem||cannot open file"
  "$work/not_a_tune.qem||first line must be QEM"
  "$demo|2|no such song"
)
for c in "${bad_cases[@]}"; do
  IFS='|' read -r tune song text <<<"$c"
  args=("$tune")
  [[ -n $song ]] && args+=("$song")
  LD_LIBRARY_PATH=$lib "$work/render_raw_pc" "${args[@]}" >"$work/bad.raw" 2>"$work/bad.err"
  rc=$?
  if [[ $rc -ne 1 ]] || ! grep -qF "$text" "$work/bad.err" || [[ -s $work/bad.raw ]]; then
    fail "render_raw ${args[*]}: exit $rc, stderr '$(cat "$work/bad.err")', $(stat -c %s "$work/bad.raw") bytes out; expected exit 1 and '$text'"
  fi
done

if [[ $failures -ne 0 ]]; then
  echo "install test: $failures failure(s); files in $work" >&2
  exit 1
fi
echo "install test: all programs built against $prefix gave the plug-in's PCM ($expected_bytes bytes each)"
