#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building and testing Velmo need.
# Usage: scripts/setup.sh [--tests]
#   without --tests: what building the engine, the plug-in and the command-line tool needs;
#   with --tests: also the test, fuzzing and Windows cross-build/run packages.
# As root it installs what is missing with apt-get; otherwise it prints the exact
# apt-get line and exits with status 1. The Windows packages are optional: when they
# cannot be installed the Windows tests are skipped (the test run says so).
set -euo pipefail

base=(cmake make g++ pkg-config cc65 libsndfile1-dev libsdl2-dev libcli11-dev libgtest-dev libbenchmark-dev
      libsoxr-dev libebur128-dev libtag1-dev)
# The piano roll of velmo roll: PNG and SVG pictures drawn with cairo.
base+=(libcairo2-dev)
tests=(clang libclang-rt-14-dev valgrind emscripten chromium nodejs)
# The GStreamer and Audacious plug-ins are built and tested in the real hosts.
tests+=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev gstreamer1.0-tools
        gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps audacious audacious-plugins audacious-dev)
# The Debian packages (scripts/package.sh, tests/packages), the manual page and the completion.
tests+=(dpkg-dev lintian man-db bash-completion file)
# velmo roll's tests read its SVG pictures back with an XML parser.
tests+=(libexpat1-dev)
# The Python package (bindings/python): built and tested in a venv, offline.
tests+=(python3-venv python3-dev python3-setuptools python3-wheel python3-pip python3-pybind11 pybind11-dev python3-numpy python3-pytest)
# The VLC demux module is built against VLC 3's plug-in headers and tested in cvlc.
tests+=(libvlccore-dev vlc)
command -v npm >/dev/null || tests+=(npm)
# tsc, for the type check of the npm package's declarations (tests/npm).
tests+=(node-typescript)
windows=(g++-mingw-w64-i686 wine wine32:i386)

want=("${base[@]}")
with_tests=0
if [[ "${1:-}" == "--tests" ]]; then
  with_tests=1
  want+=("${tests[@]}")
fi

missing() {
  local p out=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || out+=("$p")
  done
  echo "${out[@]}"
}

need=$(missing "${want[@]}")
need_win=""
if [[ $with_tests == 1 ]]; then need_win=$(missing "${windows[@]}"); fi

# The browser tests' driver, from the npm registry as locked (it never downloads a browser).
web_deps() {
  local web
  web=$(dirname "$0")/../tests/web
  if [[ $with_tests == 1 && ! -d $web/node_modules/playwright-core ]] && command -v npm >/dev/null; then
    (cd "$web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
  fi
}

if [[ -z "$need" && -z "$need_win" ]]; then web_deps; exit 0; fi

if [[ $(id -u) != 0 ]]; then
  if [[ -n "$need" ]]; then
    echo "velmo: missing packages; run as root:  apt-get install -y $need $need_win" >&2
    exit 1
  fi
  echo "velmo: Windows tests will be skipped: not root, cannot install $need_win (apt-get install -y $need_win)" >&2
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if [[ -n "$need_win" ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
if [[ -n "$need" ]]; then
  apt-get install -y -qq --no-install-recommends $need >/dev/null
fi
if [[ -n "$need_win" ]]; then
  if ! apt-get install -y -qq $need_win >/dev/null; then
    echo "velmo: Windows tests will be skipped: could not install $need_win" >&2
  fi
fi
web_deps
