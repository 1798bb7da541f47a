#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows side of the test run: cross-builds velmo.dll and the Win32 test host
# (preset win32, into build/win32 of the source tree), checks the DLL's exports and
# imports, runs the host under wine with a private prefix and compares every
# scenario's output with the same host run natively against velmo.so.
#
# Usage: scripts/win32-test.sh <step> <source-dir> <linux-host> <velmo.so> <fixture-dir> <work-dir>
#   step: linux    run the Linux host against velmo.so only
#         build    configure and build the win32 preset
#         exports  check velmo.dll's export and import tables
#         compare  run both hosts and compare their outputs byte for byte
# Exit status: 0 passed, 1 failed, 77 skipped (mingw-w64 or wine not installed).
set -uo pipefail

skip=77
if [[ $# -ne 6 ]]; then
  echo "usage: $0 <linux|build|exports|compare> <source-dir> <linux-host> <velmo.so> <fixture-dir> <work-dir>" >&2
  exit 2
fi
step=$1 src=$(cd "$2" && pwd) linux_host=$3 linux_plugin=$4 fixtures=$5 work=$6

win_build=$src/build/win32
dll=$win_build/velmo.dll
win_host=$win_build/tests/win32/velmo_host.exe
prefix=$win_build/wineprefix
jobs=8

# The bundled demo tunes, whichever exist.
shopt -s nullglob
tunes=("$src"/tunes/*.qem)
shopt -u nullglob

need_mingw() {
  if ! command -v i686-w64-mingw32-g++ >/dev/null || ! command -v i686-w64-mingw32-objdump >/dev/null; then
    echo "velmo: SKIPPED: the Windows tests need mingw-w64 (apt-get install g++-mingw-w64-i686), not installed"
    exit $skip
  fi
}

need_wine() {
  local missing=""
  command -v wine >/dev/null || missing="wine"
  if command -v dpkg-query >/dev/null &&
     ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing wine32:i386"
  fi
  if [[ -n $missing ]]; then
    echo "velmo: SKIPPED: running velmo.dll needs wine (apt-get install wine wine32:i386), missing:$missing"
    exit $skip
  fi
}

need_win_build() {
  if [[ ! -f $dll || ! -f $win_host ]]; then
    echo "velmo: $dll or $win_host missing; the win32.build test did not run or failed" >&2
    exit 1
  fi
}

# Windows form of an absolute path on wine's Z: drive (the whole Unix tree).
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

run_linux() {
  local out=$1
  rm -rf "$out" && mkdir -p "$out"
  "$linux_host" "$linux_plugin" "$out" "$fixtures" "${tunes[@]}"
}

export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=

ensure_prefix() {
  if [[ -f $prefix/system.reg ]]; then return 0; fi
  rm -rf "$prefix"
  local t0=$SECONDS
  if ! wineboot -i >"$win_build/wineboot.log" 2>&1 || ! wineserver -w; then
    echo "velmo: creating the wine prefix failed; see $win_build/wineboot.log" >&2
    exit 1
  fi
  echo "wine prefix created in $((SECONDS - t0)) s: $prefix"
}

case $step in
linux)
  run_linux "$work/linux-only"
  ;;

build)
  need_mingw
  mkdir -p "$win_build"
  cd "$src" || exit 1
  if ! cmake --preset win32 >"$win_build/configure.log" 2>&1; then
    cat "$win_build/configure.log"; exit 1
  fi
  if ! cmake --build --preset win32 -j"$jobs" --target velmo_plugin velmo_host >"$win_build/build.log" 2>&1; then
    cat "$win_build/build.log"; exit 1
  fi
  if grep -q -i "warning" "$win_build/build.log"; then
    grep -i -B2 -A2 "warning" "$win_build/build.log"
    echo "velmo: the Windows build has warnings" >&2
    exit 1
  fi
  echo "built $dll ($(stat -c %s "$dll") bytes) and $win_host"
  ;;

exports)
  need_mingw
  need_win_build
  dump=$(i686-w64-mingw32-objdump -p "$dll") || exit 1
  # Names in the export name table, and the size of the export address table.
  names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
  count=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<<"$dump" | head -1)
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
  echo "exports: $(echo $names) (address table entries: $count)"
  echo "imports: $(echo $imports)"
  status=0
  if [[ $names != "kmp_GetTestModule" ]]; then
    echo "velmo: velmo.dll must export exactly kmp_GetTestModule, undecorated" >&2; status=1
  fi
  if [[ $((16#${count:-0})) -ne 1 ]]; then
    echo "velmo: velmo.dll has $((16#${count:-0})) export address entries, expected 1" >&2; status=1
  fi
  if [[ -z $imports ]]; then
    echo "velmo: no import table found" >&2; status=1
  fi
  while read -r lib; do
    [[ -z $lib ]] && continue
    case ${lib,,} in
      kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ntdll.dll|ucrtbase.dll|api-ms-win-*.dll) ;;
      *) echo "velmo: velmo.dll imports $lib, which is not a Windows system library" >&2; status=1 ;;
    esac
  done <<<"$imports"
  # Our DllMain, not the runtime's default one, is the one linked in.
  if ! grep -q "DisableThreadLibraryCalls" <<<"$dump"; then
    echo "velmo: velmo.dll does not call DisableThreadLibraryCalls: DllMain missing" >&2; status=1
  fi
  exit $status
  ;;

compare)
  need_mingw
  need_wine
  need_win_build
  out_win=$work/windows out_linux=$work/linux
  ensure_prefix
  rm -rf "$out_win" && mkdir -p "$out_win"
  win_args=("$(winpath "$dll")" "$(winpath "$out_win")" "$(winpath "$fixtures")")
  for t in "${tunes[@]}"; do win_args+=("$(winpath "$t")"); done
  t0=$(date +%s%N)
  wine "$win_host" "${win_args[@]}" >"$work/wine.log" 2>&1
  win_status=$?
  ms=$((($(date +%s%N) - t0) / 1000000))
  printf 'wine run: %d.%03d s (status %d)\n' $((ms / 1000)) $((ms % 1000)) "$win_status"
  wineserver -w  # let this prefix's server shut down before the test ends
  sed 's/\r$//' "$work/wine.log"
  run_linux "$out_linux"
  linux_status=$?
  echo "linux run: status $linux_status"

  status=0
  [[ $win_status -eq 0 && $linux_status -eq 0 ]] || status=1
  # The same files on both sides, and each identical.
  files_win=$(cd "$out_win" && ls) files_linux=$(cd "$out_linux" && ls)
  if [[ $files_win != "$files_linux" ]]; then
    echo "velmo: the two hosts wrote different sets of files" >&2
    diff <(echo "$files_win") <(echo "$files_linux") >&2
    status=1
  fi
  same=0 differ=0 bytes=0
  for f in $files_linux; do
    [[ -f $out_win/$f ]] || continue
    if cmp -s "$out_win/$f" "$out_linux/$f"; then
      same=$((same + 1)); bytes=$((bytes + $(stat -c %s "$out_linux/$f")))
    else
      differ=$((differ + 1)); status=1
      echo "DIFFERS: $f ($(cmp "$out_win/$f" "$out_linux/$f" 2>&1 | sed "s/.* differ: //" | head -1))" >&2
    fi
  done
  echo "$same files identical ($bytes bytes), $differ differ"
  [[ $same -gt 0 ]] || status=1
  exit $status
  ;;

*)
  echo "unknown step $step" >&2
  exit 2
  ;;
esac
