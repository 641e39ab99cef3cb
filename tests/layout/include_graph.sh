#!/usr/bin/env bash
# The folders form a one-way graph:
#   platform <- kolvaini <- echodata <- {converter, setup <- actions}
# Fails, naming the file and the line, when a folder's code includes a header
# of a folder it must not know (one above it, or a sibling).
# Usage: include_graph.sh [source directory]   (default: the checkout)
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/../.." && pwd)}

declare -A allowed=(
  [platform]="platform"
  [kolvaini]="platform kolvaini"
  [echodata]="platform kolvaini echodata"
  [converter]="platform kolvaini echodata converter"
  [setup]="platform kolvaini echodata setup"
  [actions]="platform kolvaini echodata setup actions"
)

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$top/$folder" ] || { echo "include graph: no folder $folder/ in $top" >&2; status=1; continue; }
  while IFS= read -r hit; do
    file=${hit%%:*} rest=${hit#*:} line=${rest%%:*}
    included=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"${rest#*:}")
    [[ $included == */* ]] || continue
    target=${included%%/*}
    [ -n "${allowed[$target]+set}" ] || continue
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "include graph: ${file#"$top"/}:$line: $folder/ includes $included (a folder it must not know)"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$top/$folder" \
             --include='*.cpp' --include='*.h' --include='*.hpp' --include='*.cc' || true)
done
[ "$status" -eq 0 ] && echo "include graph: every folder includes only the folders below it"
exit "$status"
