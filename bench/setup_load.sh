#!/usr/bin/env bash
# Times the setup program's start-up data work (echo list, echo table,
# catalogue) on generated boards at scales 1, 10 and 100, in both layouts.
#   bench/setup_load.sh [BUILD_DIR] [SCALES...]
# BUILD_DIR defaults to build/ (configure it first: scripts/build.sh); the
# boards are made in a scratch directory and removed afterwards.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift || true
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(1 10 100)
cmake --build "$build" --target gen_setup_board bench_setup_load >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
for scale in "${scales[@]}"; do
  for layout in ctl dst; do
    board="$work/s$scale-$layout"
    gen_start=$(date +%s%N)
    "$build/bin/gen_setup_board" "$board" --scale "$scale" --layout "$layout"
    echo "  (generated in $(( ($(date +%s%N) - gen_start) / 1000000 )) ms)"
    # The files were just written: the figures are for a warm page cache.
    # The load draws its progress window as kfasetup does, which needs a
    # terminal: the bench runs in one (script), and only its figures are kept.
    TERM=${TERM:-xterm-256color} script -qec "$(printf '%q %q' "$build/bin/bench_setup_load" "$board")" /dev/null |
      tr -d '\r' | sed 's/\x1b[[(=>?0-9;]*[a-zA-Z]//g; s/\x1b[=>]//g' |
      grep -a -o -E '(echo list lines.*|  [A-Za-z].*)'
    [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "bench_setup_load failed" >&2; exit 1; }
    rm -rf "$board"
  done
done
