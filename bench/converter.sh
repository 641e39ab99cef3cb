#!/usr/bin/env bash
# Times kfaconv /TO_NEW and /TO_OLD on generated boards (gen_converter_board.py:
# per echo a DST file and a .MSG file, a .BAT for every tenth, a log of
# LOG_MB megabytes) beside a plain shell baseline that does the same file work
# in the same run:
#   /TO_NEW baseline: cat the DST files into one file, rm them, mv the .MSG
#                     files and the log to the suite directory;
#   /TO_OLD baseline: on a copy of the board as kfaconv /TO_NEW left it,
#                     split the control file into DST files with awk (the
#                     blocks' setting lines without their blanks), rm it, mv
#                     the log and the .MSG files back.
# The baseline syncs nothing; kfaconv makes every batch durable before it
# erases the batch's sources (fsync of the control file, syncfs of the
# target drive), so the figures include that cost; "+sync" is the baseline
# followed by one sync of the board's file system, the durable equivalent.
#   bench/converter.sh [KFACONV] [ECHOES...]       (default: build/bin/kfaconv 1000 10000 100000)
#   REPS=3 LOG_MB=4 bench/converter.sh ...          (best of REPS runs per size)
# Prints one line per size: seconds of each run (best of REPS), the ratios to
# the baseline and to the baseline with its sync, and the growth against the
# previous size. Figures only; the page cache is warm (boards just written).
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

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

board_env() {  # board: its environment words (worked out before any timing)
  python3 "$top/bench/gen_converter_board.py" --env "$1"
}

run_kfaconv() {  # environment switch
  env -i PATH="$PATH" HOME="$work" $1 "$kfaconv" "$2" >/dev/null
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

printf '%8s  %8s %8s %8s %5s %5s  %8s %8s %8s %5s %5s  %s\n' echoes to_new base +sync ratio r+sync \
  to_old base +sync ratio r+sync "growth (to_new, to_old)"
prev_new="" prev_old="" prev_n=""
for n in "${sizes[@]}"; do
  ours_new="" base_new="" sync_new="" ours_old="" base_old="" sync_old=""
  for ((rep = 0; rep < reps; rep++)); do
    ours=$work/ours-$n base=$work/base-$n
    python3 "$top/bench/gen_converter_board.py" "$ours" "$n" "$log_mb" >/dev/null
    ours_env=$(board_env "$ours")
    run_kfaconv "$ours_env" "" || true   # first start: settles KOLVA.INI (the GT import)
    copy_board "$ours" "$base"

    t0=$(now); baseline_to_new "$base"; t1=$(now); sync -f "$base"; t2=$(now)
    base_new=$(min "$base_new" "$(elapsed "$t0" "$t1")"); sync_new=$(min "$sync_new" "$(elapsed "$t0" "$t2")")
    t0=$(now); run_kfaconv "$ours_env" /TO_NEW; t1=$(now)
    ours_new=$(min "$ours_new" "$(elapsed "$t0" "$t1")")
    copy_board "$ours" "$base"
    t0=$(now); baseline_to_old "$base"; t1=$(now); sync -f "$base"; t2=$(now)
    base_old=$(min "$base_old" "$(elapsed "$t0" "$t1")"); sync_old=$(min "$sync_old" "$(elapsed "$t0" "$t2")")
    sync
    t0=$(now); run_kfaconv "$ours_env" /TO_OLD; t1=$(now)
    ours_old=$(min "$ours_old" "$(elapsed "$t0" "$t1")")
    rm -rf "$ours" "$base"
  done

  growth=""
  if [ -n "$prev_n" ]; then
    growth="x$(ratio "$n" "$prev_n") echoes: x$(ratio "$ours_new" "$prev_new"), x$(ratio "$ours_old" "$prev_old")"
  fi
  printf '%8s  %8.3f %8.3f %8.3f %5s %5s  %8.3f %8.3f %8.3f %5s %5s  %s\n' "$n" \
    "$ours_new" "$base_new" "$sync_new" "$(ratio "$ours_new" "$base_new")" "$(ratio "$ours_new" "$sync_new")" \
    "$ours_old" "$base_old" "$sync_old" "$(ratio "$ours_old" "$base_old")" "$(ratio "$ours_old" "$sync_old")" \
    "$growth"
  prev_new=$ours_new prev_old=$ours_old prev_n=$n
done
