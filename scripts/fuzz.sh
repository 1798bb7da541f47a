#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (preset fuzz) and runs each of them for a while.
#
# Usage: scripts/fuzz.sh [--smoke] [--time SECONDS] [--jobs N] [--keep-going] [TARGET...]
#   --smoke       about 30 seconds per target, one process each (the default)
#   --time S      run each target for S seconds
#   --jobs N      N worker processes per target (libFuzzer fork mode)
#   --keep-going  with --jobs: go on fuzzing after a crash, timeout or leak and
#                 collect every reproducer instead of stopping at the first
#   TARGET        loader, engine, chip or api (default: all four)
#
# Each target fuzzes a working corpus in build/fuzz/corpus/<target>, seeded
# from the committed fuzz/corpus/<target> and tests/regression/inputs/<target>;
# reproducers land in build/fuzz/artifacts/<target>/ and the full log in
# build/fuzz/logs/. Exits non-zero when any target crashed, leaked, hung or ran
# out of memory, and prints the path of every reproducer with the command that
# replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
jobs=1
keep_going=0
targets=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --smoke) seconds=30; jobs=1 ;;
    --time) seconds="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    --keep-going) keep_going=1 ;;
    loader|engine|chip|api) targets+=("$1") ;;
    *) echo "usage: scripts/fuzz.sh [--smoke] [--time SECONDS] [--jobs N] [--keep-going] [loader|engine|chip|api]..." >&2
       exit 2 ;;
  esac
  shift
done
[[ ${#targets[@]} -gt 0 ]] || targets=(loader engine chip api)

build=build/fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers -j"$(( jobs > 8 ? jobs : 8 ))" >/dev/null

# One input must run in well under a second; ten seconds means it hangs.
# The api target allows a minute: a detection on a type B or C tune whose
# player halts in most periods runs its 2^20 periods in about 2 s of an
# optimised build and ten times that here (docs/fuzzing.md, finding 2).
common=(-rss_limit_mb=2048 -print_final_stats=1 -max_total_time="$seconds")
declare -A hang=([loader]=10 [engine]=10 [chip]=10 [api]=60)
declare -A max_len=([loader]=8192 [engine]=8192 [chip]=4096 [api]=8192)
declare -A dict=([loader]=fuzz/qem.dict [engine]=fuzz/qem.dict [chip]= [api]=fuzz/qem.dict)

failed=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  log=$build/logs/$target.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  before=$(find "$artifacts" -type f | sort)

  args=("${common[@]}" -timeout="${hang[$target]}" -report_slow_units="${hang[$target]}"
        -max_len="${max_len[$target]}" -artifact_prefix="$artifacts/")
  [[ -n "${dict[$target]}" ]] && args+=(-dict="${dict[$target]}")
  if [[ $jobs -gt 1 ]]; then
    args+=(-fork="$jobs")
    [[ $keep_going == 1 ]] && args+=(-ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi

  echo "== fuzz_$target: ${seconds}s, $jobs job(s)"
  status=0
  # New inputs go to the first folder only; the seeds and the regression
  # inputs are read.
  seeds=("fuzz/corpus/$target")
  [[ -d tests/regression/inputs/$target ]] && seeds+=("tests/regression/inputs/$target")
  "$build/fuzz/fuzz_$target" "${args[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?

  # The last progress line: executions, coverage (cov) and features (ft).
  grep -E '^#[0-9]+' "$log" | tail -n 1 || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|slowest_unit_time_sec|peak_rss_mb)' "$log" || true

  new=$(comm -13 <(echo "$before") <(find "$artifacts" -type f | sort))
  if [[ $status -ne 0 || -n "$new" ]]; then
    failed=1
    echo "!! fuzz_$target failed (status $status); log: $log"
    grep -E 'ERROR: |SUMMARY: |velmo fuzzing: ' "$log" | sort | uniq -c | head -n 20 || true
    for f in $new; do
      echo "   reproducer: $f"
      echo "   replay:     $build/fuzz/fuzz_$target $f"
    done
  fi
done

if [[ $failed -ne 0 ]]; then
  echo "== fuzzing found problems"
  exit 1
fi
echo "== fuzzing found nothing"
