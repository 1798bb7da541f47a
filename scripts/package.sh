#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from the CMake build: libvelmo1, libvelmo-dev,
# velmo, gstreamer1.0-velmo, audacious-plugin-velmo (and vlc-plugin-velmo when
# the VLC module is built), into build/packages/.
#
# Usage: scripts/package.sh [--build DIR] [--out DIR] [--jobs N]
#   --build DIR  the build tree to configure (default build/package)
#   --out DIR    where the .deb files go (default build/packages)
#   --jobs N     parallel build jobs (default 8)
# The build has the prefix /usr (so the library lands in Debian's multiarch
# folder and the plug-ins in their hosts' system folders), Debian's compiler
# and linker flags (dpkg-buildflags, hardening on), no tests or benchmarks.
# Needs dpkg-dev (dpkg-shlibdeps, dpkg-buildflags) and the build's packages.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$src/build/package
out=$src/build/packages
jobs=8
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--out DIR] [--jobs N]" >&2; exit 2 ;;
  esac
done
for tool in dpkg-buildflags dpkg-shlibdeps dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool not found (Debian package dpkg-dev)" >&2; exit 1; }
done

# Reproducible: the changelog's date and the archives' times from the last commit.
if [[ -z ${SOURCE_DATE_EPOCH-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS=$(dpkg-buildflags --get CFLAGS) CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS)
LDFLAGS=$(dpkg-buildflags --get LDFLAGS) CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS

mkdir -p "$build"
cmake -S "$src" -B "$build" -G "Unix Makefiles" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DVELMO_DEBIAN=ON \
  -DVELMO_BUILD_TESTS=OFF -DVELMO_BUILD_BENCH=OFF -DVELMO_BUILD_FUZZ=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 || { tail -40 "$build/build.log" >&2; exit 1; }
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB -B "$build/packages") >"$build/cpack.log" 2>&1 ||
  { cat "$build/cpack.log" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.deb
cp "$build"/packages/*.deb "$out"/
ls -1 "$out"/*.deb
