#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs check_symbols.sh on hand-made objects and checks each verdict.
#
#   self_test.sh CHECK NM HEADER CASE...
# Each CASE is "pass|fail" "|" mode "|" file "|" text: the check must exit 0
# (pass) or 1 (fail), and its output must contain the text, so a failure for
# the wrong reason does not count.
set -u -o pipefail
check=$1 nm=$2 header=$3
shift 3
[[ $# -gt 0 ]] || { echo "self_test: no cases" >&2; exit 2; }
failures=0
for c in "$@"; do
  IFS='|' read -r expect mode file text <<<"$c"
  output=$(bash "$check" "$mode" "$nm" "$file" "$header" 2>&1)
  rc=$?
  want=0
  [[ $expect == fail ]] && want=1
  if [[ $rc -ne $want ]] || ! grep -qF -- "$text" <<<"$output"; then
    echo "WRONG: $mode check on $(basename "$file"): exit $rc, expected $want with '$text' in:" >&2
    sed 's/^/    /' <<<"$output" >&2
    failures=$((failures + 1))
  else
    verdict=passes
    [[ $expect == fail ]] && verdict=fails
    echo "right: $mode check on $(basename "$file") $verdict${text:+ naming '$text'}"
  fi
done
[[ $failures -eq 0 ]] || { echo "self_test: $failures of $# verdicts wrong" >&2; exit 1; }
echo "self_test: all $# verdicts right"
