#!/usr/bin/env bash
# Times kfaconv /CHECK on generated boards (gen_converter_board.py: per echo a
# DST file with FD and UD lines and a .MSG file, a .BAT for every tenth), in
# the old layout and, after a /TO_NEW, in the new one, beside a floor of plain
# system calls doing the reading the check cannot avoid (floor.c check_old,
# check_new): both directories listed, every DST file (old layout) or the
# control file (new layout) opened, fstat-ed, read and closed, and every FD=
# and UD= directory stat-ed once.
#   bench/check_bench.sh [KFACONV] [ECHOES...]     (default: build/bin/kfaconv 10000)
#   RUNS=5       runs of each, the best taken (default 5)
#   DIRS=exist   the echoes' FD= and UD= directories exist (the default: a
#                board in use; every one is looked up);
#   DIRS=missing they do not (every echo gives two findings, all printed)
#   TMPDIR=/dev/shm  the boards on tmpfs (else under /tmp)
# Prints one line per size and layout: the best wall seconds, CPU seconds
# (user + system) and peak memory (maximum resident set, as /usr/bin/time -v gives it) of
# /CHECK and of the floor, the ratios of /CHECK to the floor, the floor with
# the look at each file's DOS attributes that the check makes too ("whole":
# the fgetxattr of user.DOSATTRIB that tells a hidden or system DST file)
# and the ratio to it, and the memory against its bound of 3 times the
# input (the bytes of the settings read) + 8 MB. Run it on one CPU (taskset -c N). Figures only; the page
# cache is warm (the boards were just written).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kfaconv=${1:-$top/build/bin/kfaconv}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000)
[ -x "$kfaconv" ] || { echo "no kfaconv at $kfaconv (build it first)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-checkbench-XXXXXX")
trap 'rm -rf "$work"' EXIT
floor=$work/floor
cc -O2 -Wall -Wextra -o "$floor" "$top/bench/floor.c"

runs=${RUNS:-5}
dirs=${DIRS:-exist}

best() { python3 "$top/bench/best.py" "$runs" "$@"; }  # best wall, CPU, most memory

ratio() { if [ "$(echo "$2 == 0" | bc -l)" = 1 ]; then echo -; else echo "scale=2; $1 / $2" | bc -l; fi; }

for n in "${sizes[@]}"; do
  board="$work/board-$n"
  SETTING_DIRS=$([ "$dirs" = exist ] && echo 1 || echo 0) \
    python3 "$top/bench/gen_converter_board.py" "$board" "$n" 1 >/dev/null
  # shellcheck disable=SC2046
  export $(python3 "$top/bench/gen_converter_board.py" --env "$board")
  dst="$board/d/MAILIN/FILEIN/VUDEDOR"
  suite="$board/c/BBS/KOLVA"
  "$kfaconv" >/dev/null  # the first start's question and import, outside the figures
  for layout in old new; do
    if [ "$layout" = new ]; then
      "$kfaconv" /TO_NEW >/dev/null
      input=$(stat -c %s "$suite/VUDEDOR.CTL")
    else
      input=$(find "$dst" -maxdepth 1 -name '*.DST' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    fi
    read -r kw kc km <<<"$(best "$kfaconv" /CHECK)"
    read -r fw fc fm <<<"$(best "$floor" "check_$layout" "$board")"
    read -r ww wc wm <<<"$(best "$floor" "check_$layout" "$board" whole)"
    bound=$((3 * input / 1024 + 8192))
    printf '%7d echoes, %s layout, dirs %s: /CHECK %ss cpu %ss %d KB | floor %ss cpu %ss %d KB | wall %s cpu %s | whole %ss: wall %s | memory %d KB of %d KB (input %d KB): %s\n' \
      "$n" "$layout" "$dirs" "$kw" "$kc" "$km" "$fw" "$fc" "$fm" "$(ratio "$kw" "$fw")" "$(ratio "$kc" "$fc")" \
      "$ww" "$(ratio "$kw" "$ww")" "$km" "$bound" $((input / 1024)) "$(ratio "$km" "$bound")"
  done
done
