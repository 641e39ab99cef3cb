#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, build-fuzz/) and runs each on its seed
# corpus in fuzz/corpus/<target>/.
#   scripts/fuzz.sh --brief      a few seconds each (part of the test command)
#   scripts/fuzz.sh [SECONDS]    longer runs (default 60 s each), with figures
#   scripts/fuzz.sh --build      only builds them (the test command does it
#                                early, in the background)
# KOLVA_JOBS=N runs N targets at a time (default: the number of CPUs).
# New inputs go to a scratch corpus, never into the repository; a crash
# leaves its input in build-fuzz/crashes/ and fails the command. Each target
# gets a scratch TMPDIR; nothing is left in the temporary directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
[ "${1:-}" = "--brief" ] && seconds=3
[[ "${1:-}" =~ ^[0-9]+$ ]] && seconds=$1

"$top/scripts/install-deps.sh"
# Optimised, with line tables only: a crash's stack gives each frame's file
# and line, and the build takes 104 CPU seconds instead of 114 with full
# debug information.
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DKOLVA_WERROR="${KOLVA_WERROR:-OFF}" \
  -DKOLVA_FUZZ=ON -DKOLVA_TESTS=OFF >/dev/null
targets=$(cd "$top/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
cmake --build "$top/build-fuzz" -j"${KOLVA_JOBS:-$(nproc)}" --target $targets >/dev/null
[ "${1:-}" = "--build" ] && exit 0

mkdir -p "$top/build-fuzz/crashes"
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
# One target per job at a time (KOLVA_JOBS, default: the number of CPUs),
# each with its own scratch corpus and log; the lines are printed in the
# targets' order once all have run.
fuzz_one() {
  local t=$1 scratch="$work/$1"
  mkdir -p "$scratch/corpus" "$scratch/tmp"
  local log="$top/build-fuzz/$t.log"
  if TMPDIR="$scratch/tmp" "$top/build-fuzz/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$top/build-fuzz/crashes/$t-" "$scratch/corpus" "$top/fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(grep -Eo 'Done [0-9]+ runs' "$log" | grep -Eo '[0-9]+' || echo "?")
    cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -1 | grep -Eo '[0-9]+' || echo "?")
    echo "$t: ${seconds}s, $runs runs, coverage $cov, no crash" >"$work/$t.result"
  else
    { echo "$t: FAILED (see $log and build-fuzz/crashes/)"; tail -n 30 "$log"; } >"$work/$t.result"
    touch "$work/$t.failed"
  fi
  rm -rf "$scratch"
}
jobs=${KOLVA_JOBS:-$(nproc)}
running=0
for t in $targets; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
wait
status=0
for t in $targets; do
  cat "$work/$t.result"
  [ -e "$work/$t.failed" ] && status=1
done
exit $status
