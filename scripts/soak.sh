#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The soak run: many open/play/seek/close cycles of the C interface on many
# threads at once (tests/engine/soak.cpp), under the address sanitizer and
# then under the thread sanitizer, with the process's resident memory at the
# start, at every tenth of the cycles and at the end. Takes minutes; not part
# of scripts/test.sh.
#
# Usage: scripts/soak.sh [--cycles N] [--threads N] [asan|tsan]...
#   --cycles N   cycles per run (default 10000)
#   --threads N  threads (default 15)
#   asan, tsan   which builds to run (default both)
#
# The tunes are the loader's fuzz corpus: the committed seeds
# (fuzz/corpus/loader), the regression inputs and, when a fuzzing campaign
# has grown one, build/fuzz/corpus/loader. Exits non-zero when a run reports
# a sanitizer error, a broken check or memory that grows; the full output of
# each run is in build/soak/<preset>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

cycles=10000
threads=15
presets=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cycles) cycles="$2"; shift ;;
    --threads) threads="$2"; shift ;;
    asan|tsan) presets+=("$1") ;;
    *) echo "usage: scripts/soak.sh [--cycles N] [--threads N] [asan|tsan]..." >&2; exit 2 ;;
  esac
  shift
done
[[ ${#presets[@]} -gt 0 ]] || presets=(asan tsan)

corpus=(fuzz/corpus/loader)
[[ -d tests/regression/inputs/loader ]] && corpus+=(tests/regression/inputs/loader)
[[ -d build/fuzz/corpus/loader ]] && corpus+=(build/fuzz/corpus/loader)

mkdir -p build/soak
failed=0
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target velmo_soak -j8 >/dev/null
  log=build/soak/$preset.log
  echo "== $preset: $cycles cycles on $threads threads"
  status=0
  # A small quarantine, so that freed memory held back for the sanitizer's
  # checks does not hide or fake growth; leaks are reported at exit.
  ASAN_OPTIONS="quarantine_size_mb=16:detect_leaks=1:halt_on_error=1" \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    /usr/bin/time -f "wall %e s, user %U s, peak resident %M KiB" \
    "build/$preset/tests/engine/velmo_soak" --cycles "$cycles" --threads "$threads" "${corpus[@]}" >"$log" 2>&1 ||
    status=$?
  grep -E '^(velmo_soak|resident|players|wall)' "$log" || true
  if [[ $status -ne 0 ]] || grep -qE 'ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer|runtime error' "$log"; then
    failed=1
    echo "!! $preset soak failed (status $status); log: $log"
    grep -E 'ERROR|WARNING: ThreadSanitizer|runtime error|SUMMARY|cycle [0-9]+:' "$log" | head -n 20 || true
  fi
done
[[ $failed -eq 0 ]] && echo "== soak found nothing" || { echo "== soak found problems"; exit 1; }
