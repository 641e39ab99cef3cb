#!/usr/bin/env bash
# Times kfaconv /TO_NEW and /TO_OLD on generated boards (gen_converter_board.py:
# per echo a DST file and a .MSG file, every fourth .MSG with LF line ends
# only, a .BAT for every tenth, a log of LOG_MB megabytes) against two
# baselines doing the same file work in the same run, each on its own copy of
# the board:
#   floor:  bench/floor.c (built here with cc), the file work on plain system
#           calls: each DST read once and written as an indented block into
#           one buffered stream, then unlinked; each .MSG and the log read
#           once, renamed when it is DOS text, else copied with its line ends
#           mended; one syncfs at the end ("floor"), or none ("fl-ns"); and
#           "whole": the floor with the calls the converter's rules add
#           (each file read has its attributes looked at, each new file is
#           written unnamed and linked in complete, each source is looked
#           at before its erase), with the sync;
#   shell:  find, xargs, cat/awk and mv, which mend no line ends:
#             /TO_NEW: cat the DST files into one file, rm them, mv the .MSG
#                      files and the log to the suite directory;
#             /TO_OLD: split the control file into DST files with awk (the
#                      blocks' setting lines without their blanks), rm it,
#                      mv the log and the .MSG files back;
#           "shell" syncs nothing, "sh+s" is it followed by one sync of the
#           board's file system.
# kfaconv makes every batch durable before it erases the batch's sources
# (fsync of the control file, syncfs of the target drive), so the ratio that
# counts is the one to "floor"; the one to "whole" shows what is left once
# the rules' own calls are counted in the floor too.
#   bench/converter.sh [KFACONV] [ECHOES...]       (default: build/bin/kfaconv 1000 10000 100000)
#   REPS=3 LOG_MB=4 bench/converter.sh ...          (best of REPS runs per size)
#   TMPDIR=/dev/shm bench/converter.sh ...          (the boards on tmpfs)
# Prints one line per size and direction: seconds (best of REPS) of kfaconv
# and of each baseline, kfaconv's ratio to each, and its growth against the
# previous size; then the CPU seconds (user + system, best of REPS) of
# kfaconv, of the floor and of "whole", and kfaconv's ratios to the two
# ("cpu/floor", "cpu/whole"). Run it on one CPU
# (taskset -c 0 bench/converter.sh ...) for the figures that count. Figures only; the page cache is warm (boards just written).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kfaconv=${1:-$top/build/bin/kfaconv}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)
log_mb=${LOG_MB:-4}
reps=${REPS:-1}
[ -x "$kfaconv" ] || { echo "no kfaconv at $kfaconv (build it first)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-convbench-XXXXXX")
trap 'rm -rf "$work"' EXIT
floor=$work/floor
cc -O2 -Wall -Wextra -o "$floor" "$top/bench/floor.c"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

board_env() {  # board: its environment words (worked out before any timing)
  python3 "$top/bench/gen_converter_board.py" --env "$1"
}

run_kfaconv() {  # environment switch
  # kfaconv in a clean environment, made by the subshell itself: env(1)
  # would add a program start of its own (about 0.5 ms) to kfaconv's time,
  # which the baselines, started straight from this shell, do not pay.
  (
    path=$PATH
    for v in $(compgen -e); do unset "$v" 2>/dev/null || true; done
    export PATH="$path" HOME="$work" $1
    exec "$kfaconv" "$2"
  ) >/dev/null
}

baseline_to_new() {  # board
  local vud=$1/d/MAILIN/FILEIN/VUDEDOR suite=$1/c/BBS/KOLVA
  (cd "$vud" && find . -maxdepth 1 -name '*.DST' -print0 | sort -z | xargs -0 cat >> "$suite/VUDEDOR.CTL")
  (cd "$vud" && find . -maxdepth 1 -name '*.DST' -print0 | xargs -0 rm -f)
  (cd "$vud" && find . -maxdepth 1 -name '*.MSG' -print0 | xargs -0 -r mv -t "$suite")
  mv "$vud/VUDEDOR.LOG" "$suite/"
}

baseline_to_old() {  # board
  local vud=$1/d/MAILIN/FILEIN/VUDEDOR suite=$1/c/BBS/KOLVA
  awk -v dir="$vud" 'BEGIN { RS = "\r\n"; ORS = "\r\n" }
    !inside && /^[^ ]/ { f = dir "/" substr($0, 1, 8) ".DST"; printf "" > f; inside = 1
                         if (toupper($0) == "END") { close(f); inside = 0 }; next }
    inside && toupper($0) == "END" { close(f); inside = 0; next }
    inside && /^ / { sub(/^ +/, ""); sub(/ +$/, ""); print > f }' "$suite/VUDEDOR.CTL"
  rm "$suite/VUDEDOR.CTL"
  mv "$suite/VUDEDOR.LOG" "$vud/"
  (cd "$suite" && find . -maxdepth 1 -name '*.MSG' -print0 | xargs -0 -r mv -t "$vud")
}

copy_board() {  # from to: a copy whose drive links point into the copy
  rm -rf "$2"
  cp -a "$1" "$2"
  ln -sfn "$2/c" "$2/dosdevices/c:"
  ln -sfn "$2/d" "$2/dosdevices/d:"
  sync
}

printf '%8s %-6s  %8s %8s %8s %8s %8s %8s   %6s %6s %6s %6s %6s  %s\n' echoes run kfaconv floor fl-ns whole shell sh+s \
  /floor /fl-ns /whole /shell /sh+s "growth"
declare -A prev
prev_n=""
cpu_used() {  # variable: the CPU seconds (user + system) of this shell's children so far
  # `times` in this shell itself: a command substitution would be a new
  # process, whose children are none of these.
  times >"$work/times"
  local -a t
  { read -r _ && read -r -a t; } <"$work/times"
  local u=${t[0]} s=${t[1]}
  printf -v "$1" '%s' "$(echo "${u%%m*} * 60 + ${u#*m} + ${s%%m*} * 60 + ${s#*m}" | tr -d s | bc -l)"
}
timed() {  # variable command...: keeps the best time of the command in the
           # variable, and its best CPU time in variable_cpu
  local var=$1 t0 t1 c0 c1 cpu=${1}_cpu
  shift
  cpu_used c0; t0=$(now); "$@"; t1=$(now); cpu_used c1
  printf -v "$var" '%s' "$(min "${!var}" "$(elapsed "$t0" "$t1")")"
  printf -v "$cpu" '%s' "$(min "${!cpu:-}" "$(elapsed "$c0" "$c1")")"
}
shell_sync() {  # direction board: the shell baseline, then one sync
  "baseline_$1" "$2"; sync -f "$2"
}
for n in "${sizes[@]}"; do
  for d in new old; do
    for what in ours floor nosync whole shell shsync; do printf -v "${what}_$d" '%s' ""; printf -v "${what}_${d}_cpu" '%s' ""; done
  done
  for ((rep = 0; rep < reps; rep++)); do
    ours=$work/ours-$n base=$work/base-$n
    python3 "$top/bench/gen_converter_board.py" "$ours" "$n" "$log_mb" >/dev/null
    ours_env=$(board_env "$ours")
    run_kfaconv "$ours_env" "" || true   # first start: settles KOLVA.INI (the GT import)
    for d in new old; do
      # For /TO_OLD the copies are of the new layout, as kfaconv /TO_NEW left it.
      # Each baseline on a fresh copy, removed at once (a board of 100,000
      # echoes takes about 1 GB of tmpfs).
      copy_board "$ours" "$base"; timed "floor_$d" "$floor" "to_$d" "$base"
      copy_board "$ours" "$base"; timed "nosync_$d" "$floor" "to_$d" "$base" nosync
      copy_board "$ours" "$base"; timed "whole_$d" "$floor" "to_$d" "$base" whole
      copy_board "$ours" "$base"; timed "shell_$d" "baseline_to_$d" "$base"
      copy_board "$ours" "$base"; timed "shsync_$d" shell_sync "to_$d" "$base"
      rm -rf "$base"
      sync
      timed "ours_$d" run_kfaconv "$ours_env" "/TO_$(echo "$d" | tr a-z A-Z)"
    done
    rm -rf "$ours" "$base"
  done

  for d in new old; do
    o=ours_$d f=floor_$d ns=nosync_$d wh=whole_$d sh=shell_$d ss=shsync_$d
    growth=""
    if [ -n "$prev_n" ]; then
      growth="x$(ratio "$n" "$prev_n") echoes: x$(ratio "${!o}" "${prev[$d]}")"
    fi
    printf '%8s %-6s  %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f   %6s %6s %6s %6s %6s  %s\n' "$n" "TO_${d^^}" \
      "${!o}" "${!f}" "${!ns}" "${!wh}" "${!sh}" "${!ss}" \
      "$(ratio "${!o}" "${!f}")" "$(ratio "${!o}" "${!ns}")" "$(ratio "${!o}" "${!wh}")" \
      "$(ratio "${!o}" "${!sh}")" "$(ratio "${!o}" "${!ss}")" \
      "$growth"
    oc=ours_${d}_cpu fc=floor_${d}_cpu wc=whole_${d}_cpu
    printf '%8s %-6s  cpu: kfaconv %.3f s, floor %.3f s, whole %.3f s, cpu/floor %s, cpu/whole %s\n' "$n" "TO_${d^^}" \
      "${!oc}" "${!fc}" "${!wc}" \
      "$( [ "$(echo "${!fc} > 0" | bc -l)" = 1 ] && ratio "${!oc}" "${!fc}" || echo -)" \
      "$( [ "$(echo "${!wc} > 0" | bc -l)" = 1 ] && ratio "${!oc}" "${!wc}" || echo -)"
    prev[$d]=${!o}
  done
  prev_n=$n
done
