# SPDX-License-Identifier: MIT
# Sourced by the hostile-input tests of the hosts (tests/hosts/hostile_test.sh,
# tests/vlc/hostile_test.sh): the mutated files, the library's verdict on
# each, and a run of one check a file, several at once, whose faults are
# gathered and reported.
#
# The caller sets work (its own folder) and defines check_HOST VERDICT_LINE,
# which prints nothing when the host agrees with the library on the file, else
# one line a fault. A verdict line (hostile_verdict), tab-separated:
#   FILE ok SONGS DEFAULT_SONG SONG0_MS DEFAULT_MS STEREO
#   FILE rejected REASON
# VELMO_HOSTILE_COUNT (default 200) and VELMO_HOSTILE_JOBS (default the
# cores, at most 6) set the number of files and of host programs run at once.
hostile_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
count=${VELMO_HOSTILE_COUNT:-200}
cores=$(nproc)
jobs=${VELMO_HOSTILE_JOBS:-$((cores < 6 ? cores : 6))}
# Seconds a host program may take for one file. A file is done in well under
# a second, but the slowest of them (a player that halts in most periods, see
# docs/fuzzing.md) takes some 3 s of one core, more on a busy machine.
limit=20

# How a host program ended, as a word: ok, failed (its own error exit),
# hung (killed at the limit) or crashed (a signal).
ended() {  # STATUS
  if (($1 == 0)); then echo ok; elif (($1 == 124 || $1 == 137)); then echo hung; elif (($1 > 128)); then echo crashed
  else echo failed; fi
}

# The start of a program's output, on one line.
excerpt() {  # TEXT
  head -c 300 <<<"$1" | tr '\n' ' '
}

# The mutated files in $work/tunes and the library's verdict on them in
# $work/verdict.tsv.
hostile_prepare() {  # VERDICT_PROGRAM
  command -v python3 >/dev/null || { echo "skipped: python3 not found (it writes the mutated tunes)"; exit 77; }
  rm -rf "$work"
  mkdir -p "$work/results"
  python3 "$hostile_here/hostile_tunes.py" "$work/tunes" "$count"
  "$1" "$work"/tunes/*.qem >"$work/verdict.tsv"
  echo "$(grep -c $'\tok\t' "$work/verdict.tsv") of $count files open in the library," \
    "$(grep -c $'\trejected\t' "$work/verdict.tsv") are rejected"
}

# One file's faults into results/, under the file's name.
hostile_check_one() {  # HOST VERDICT_LINE
  local file=${2%%$'\t'*}
  local out=$work/results/${file##*/}
  "check_$1" "$2" >"$out" || echo "${file##*/}: the check of $1 itself failed" >>"$out"
}

# Runs check_HOST over every file, JOBS at once (the functions named are
# exported for the runs), and reports: exits 1 on a fault.
hostile_run() {  # HOST FUNCTION...
  local host=$1 start seconds
  shift
  export work limit
  export -f ended excerpt hostile_check_one "$@"
  start=$(date +%s.%N)
  tr '\n' '\0' <"$work/verdict.tsv" | xargs -0 -P "$jobs" -n 1 bash -c 'hostile_check_one "$0" "$1"' "$host"
  seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
  cat "$work"/results/* >"$work/faults.txt"
  if [[ -s $work/faults.txt ]]; then
    echo "FAIL: $(wc -l <"$work/faults.txt") faults in $host over $count files ($seconds s):"
    cat "$work/faults.txt"
    exit 1
  fi
  echo "ok: $count mutated files through $host in $seconds s ($jobs at once): no crash, no hang, the library's verdict on each"
}
