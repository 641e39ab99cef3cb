#!/usr/bin/env bash
# Counts the system calls of kfaconv /TO_NEW and /TO_OLD and of the floor
# (bench/floor.c) doing the same file work, plain and "whole" (with the calls
# the converter's rules add), on one generated board (gen_converter_board.py),
# with strace -c, and prints them per echo: one line per system call that one
# of them makes at least 0.01 times per echo, then the totals.
#   bench/syscalls.sh [KFACONV] [ECHOES]     (default: build-rel/bin/kfaconv 10000)
#   TMPDIR=/dev/shm bench/syscalls.sh ...    (the board on tmpfs)
# Figures only. Needs strace (scripts/install-deps.sh installs it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kfaconv=${1:-$top/build-rel/bin/kfaconv}
echoes=${2:-10000}
[ -x "$kfaconv" ] || { echo "no kfaconv at $kfaconv (build it first)" >&2; exit 1; }
command -v strace >/dev/null || { echo "strace is not installed (scripts/install-deps.sh)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-syscalls-XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -Wall -Wextra -o "$work/floor" "$top/bench/floor.c"

board=$work/board
python3 "$top/bench/gen_converter_board.py" "$board" "$echoes" 4 >/dev/null
board_env=$(python3 "$top/bench/gen_converter_board.py" --env "$board")
run_kfaconv() { env -i PATH="$PATH" HOME="$work" $board_env "$@"; }
run_kfaconv "$kfaconv" >/dev/null || true  # first start: settles KOLVA.INI
cp -a "$board" "$work/old-layout"

copy_board() {  # from to: a copy whose drive links point into the copy
  rm -rf "$2"
  cp -a "$1" "$2"
  ln -sfn "$2/c" "$2/dosdevices/c:"
  ln -sfn "$2/d" "$2/dosdevices/d:"
}

# calls FILE: "syscall count" lines from strace -c output
calls() { awk '$1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" { print $NF, $4 }' "$1"; }

for d in new old; do
  D=${d^^}
  if [ "$d" = new ]; then src=$work/old-layout; else src=$work/new-layout; fi
  copy_board "$src" "$work/ours"
  ours_env=$(python3 "$top/bench/gen_converter_board.py" --env "$work/ours")
  env -i PATH="$PATH" HOME="$work" $ours_env strace -f -c -o "$work/ours.txt" "$kfaconv" "/TO_$D" >/dev/null
  [ "$d" = new ] && cp -a "$work/ours" "$work/new-layout" && \
    ln -sfn "$work/new-layout/c" "$work/new-layout/dosdevices/c:" && \
    ln -sfn "$work/new-layout/d" "$work/new-layout/dosdevices/d:"
  copy_board "$src" "$work/fl"
  strace -f -c -o "$work/floor.txt" "$work/floor" "to_$d" "$work/fl"
  copy_board "$src" "$work/fl"
  strace -f -c -o "$work/whole.txt" "$work/floor" "to_$d" "$work/fl" whole
  echo "/TO_$D, $echoes echoes: system calls per echo"
  printf '  %-14s %9s %9s %9s\n' syscall kfaconv floor whole
  join -a1 -a2 -e 0 -o 0,1.2,2.2 <(calls "$work/ours.txt" | sort) <(calls "$work/floor.txt" | sort) |
    join -a1 -a2 -e 0 -o 0,1.2,1.3,2.2 - <(calls "$work/whole.txt" | sort) |
    awk -v n="$echoes" '{ o += $2; f += $3; w += $4
                          if ($2 / n >= 0.01 || $3 / n >= 0.01 || $4 / n >= 0.01)
                            printf "  %-14s %9.2f %9.2f %9.2f\n", $1, $2 / n, $3 / n, $4 / n }
                        END { printf "  %-14s %9.2f %9.2f %9.2f   (kfaconv / floor %.2f, / whole %.2f)\n",
                                     "total", o / n, f / n, w / n, o / f, o / w }'
done
