#!/usr/bin/env bash
# Runs the whole suite RUNS times in a row (default 200) with 9 threads against the stand-in,
# each run with its own empty temporary directory, and stops at the first run that fails or
# leaves anything behind. Usage: tools/stress.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-200}
exe="$build/tests/golden_vornik"
[ -x "$exe" ] || { echo "no $exe: build the project first" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
times="$scratch/times"
: >"$times"
failures=0
leftovers=0
start=$(date +%s.%N)
for ((i = 1; i <= runs; i++)); do
  tmp="$scratch/tmp"
  mkdir "$tmp"
  t0=$(date +%s.%N)
  if ! TMPDIR="$tmp" "$exe" --test-threads 9 -q >"$scratch/out" 2>&1; then
    failures=$((failures + 1))
    echo "run $i failed:" >&2
    cat "$scratch/out" >&2
  fi
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >>"$times"
  if [ -n "$(ls -A "$tmp")" ]; then
    leftovers=$((leftovers + 1))
    echo "run $i left behind: $(ls -A "$tmp")" >&2
  fi
  rm -rf "$tmp"
  [ "$failures" -eq 0 ] && [ "$leftovers" -eq 0 ] || break
done
end=$(date +%s.%N)
median=$(sort -n "$times" | awk '{a[NR] = $1} END {m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; printf "%.3f", m}')
printf 'runs: %d  failures: %d  leftovers: %d  total: %.1fs  median per run: %ss\n' \
  "$(wc -l <"$times")" "$failures" "$leftovers" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$median"
[ "$failures" -eq 0 ] && [ "$leftovers" -eq 0 ]
