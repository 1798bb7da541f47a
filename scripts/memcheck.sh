#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test of the default build under valgrind memcheck, exactly as
# ctest runs it (one process per test case, in the test's working directory),
# with the programs that the tests start traced as well. Fails when any test
# fails or valgrind reports an error or a leak.
#
# Usage: scripts/memcheck.sh [--jobs N] [REGEX]
#   --jobs N  test processes at once (default 8)
#   REGEX     only the tests whose names match (as ctest -R)
# Logs: build/default/memcheck/<n>.log, one per test.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=8
filter=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --jobs) jobs="$2"; shift ;;
    -*) echo "usage: scripts/memcheck.sh [--jobs N] [REGEX]" >&2; exit 2 ;;
    *) filter=(-R "$1") ;;
  esac
  shift
done

build=build/default
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs" >/dev/null

logs=$(realpath "$build")/memcheck
rm -rf "$logs"
mkdir -p "$logs"

# "<n> <working directory> <command>" for every test whose program is one of
# ours (the build's own test binaries, not cmake's file comparisons).
ctest --test-dir "$build" -N -V "${filter[@]}" 2>/dev/null | awk -v build="$(realpath "$build")" '
  /^[0-9]+: Test command: / { n = $1; sub(/:$/, "", n); cmd = $0; sub(/^[0-9]+: Test command: /, "", cmd) }
  /^[0-9]+: Working Directory: / {
    wd = $0; sub(/^[0-9]+: Working Directory: /, "", wd)
    # The allocation-failure tests replace the allocator, as valgrind does:
    # they run in the sanitizer build instead.
    if (index(cmd, build "/") == 1 && index(cmd, "/api_alloc_tests ") == 0) print n "\t" wd "\t" cmd
  }' >"$logs/tests.tsv"

count=$(wc -l <"$logs/tests.tsv")
echo "== valgrind memcheck over $count tests, $jobs at a time"

run_one() {
  local n wd cmd
  IFS=$'\t' read -r n wd cmd <<<"$1"
  local log=$LOGS/$n.log
  # Every process (the test, a worker it forks, a program it starts) gets its
  # own valgrind log; a log whose error summary counts errors, leaks among
  # them, is a finding even when the test passed.
  if (cd "$wd" && eval "valgrind --error-exitcode=101 --leak-check=full --trace-children=yes \
        --suppressions=$SUPPRESSIONS \
        --child-silent-after-fork=no --log-file=$log.vg.%p $cmd") >"$log" 2>&1 &&
     ! grep -q 'ERROR SUMMARY: [1-9]' "$log".vg.*; then
    rm -f "$log" "$log".vg.*
  else
    echo "!! test $n failed: $cmd"
    grep -l 'ERROR SUMMARY: [1-9]' "$log".vg.* 2>/dev/null | xargs -r cat | grep -v '^==[0-9]*== *$' | head -n 40
    tail -n 20 "$log"
  fi
}
export -f run_one
export LOGS=$logs
# Reports that are not errors of ours (scripts/valgrind.supp says which).
export SUPPRESSIONS=$(realpath scripts/valgrind.supp)

start=$(date +%s)
tr '\n' '\0' <"$logs/tests.tsv" | xargs -0 -P "$jobs" -I{} bash -c 'run_one "$1"' _ {} | tee "$logs/failures.txt"
elapsed=$(( $(date +%s) - start ))

failures=$(grep -c '^!! test' "$logs/failures.txt" || true)
echo "== memcheck: $count tests in ${elapsed}s, $failures failed"
[[ $failures -eq 0 ]]
