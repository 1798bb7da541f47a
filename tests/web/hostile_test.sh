#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The web player under hostile input (hostile.test.mjs): builds the page
# (scripts/web.sh build), writes the mutated tunes and the library's verdict
# on them (tests/hosts/hostile_lib.sh), and opens them in the page in
# headless chromium. Exit 77 (skipped) when a program it needs is missing.
#
#   hostile_test.sh ROOT VERDICT WORK
set -euo pipefail
root=$1 verdict=$2 work=$3/hostile
skip() { echo "skipped: $*"; exit 77; }
for p in emcc node "${VELMO_CHROMIUM:-/usr/bin/chromium}"; do
  command -v "$p" >/dev/null || skip "$p not found (scripts/setup.sh --tests installs it)"
done
[[ -d $root/tests/web/node_modules/playwright-core ]] || skip "playwright-core not installed in tests/web (scripts/setup.sh --tests)"
source "$root/tests/hosts/hostile_lib.sh"
hostile_prepare "$verdict"
"$root/scripts/web.sh" build >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
cd "$root/tests/web"
VELMO_ROOT=$root VELMO_HOSTILE_VERDICT=$work/verdict.tsv node --test hostile.test.mjs
