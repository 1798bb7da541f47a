#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: the optimised build, the sanitizer build
# (address + undefined), the API and thread tests under the thread sanitizer,
# the web player's browser tests, the cross-client comparison, the optimised
# build's tests under valgrind memcheck and short fuzzing runs.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests

jobs=$(nproc)

echo "== default build and tests"
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"

echo "== sanitizer build (address + undefined) and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

echo "== thread sanitizer build and the API and thread tests"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"
ctest --preset tsan -j"$jobs" -R '^Api'

echo "== web build (WebAssembly) and browser tests (headless chromium)"
scripts/web.sh test

echo "== every client alike: the tool, GStreamer, Audacious and the page's engine"
bash tests/clients/cross_client_test.sh build/default build/web build/default/clients || [[ $? -eq 77 ]]

echo "== valgrind memcheck of the default build's tests"
scripts/memcheck.sh --jobs "$jobs"

if [[ -x scripts/fuzz.sh ]]; then
  echo "== fuzz smoke runs"
  scripts/fuzz.sh --smoke
fi
echo "== all tests passed"
