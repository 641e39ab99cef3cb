#!/usr/bin/env bash
# The folders form a one-way graph:
#   platform <- kolvaini <- echodata <- {converter, setup <- actions}
# and platform/terminal is reached only from the screen kit (setup/screen_kit*).
# Fails, naming the file and the line, when a folder's code includes a header
# of a folder it must not know (one above it, or a sibling), in either form
# ("folder/x.h" or <folder/x.h>), or includes by a relative path that climbs
# out of its directory ("../x.h"). The build's include directories refuse
# the same includes (kolva_folder_headers in CMakeLists.txt); this check
# names them all at once, and catches what a build would find by luck.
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

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">]'
status=0
for folder in "${!allowed[@]}"; do
  [ -d "$top/$folder" ] || { echo "include graph: no folder $folder/ in $top" >&2; status=1; continue; }
  while IFS= read -r hit; do
    file=${hit%%:*} rest=${hit#*:} line=${rest%%:*}
    rel=${file#"$top"/}
    # (matched in the shell: a sed for each of some hundreds of lines took
    # seconds)
    text=${rest#*:}
    if [[ $text =~ $include_re ]]; then included=${BASH_REMATCH[1]}; else included=$text; fi
    if [[ $included == ../* || $included == */../* ]]; then
      echo "include graph: $rel:$line: $folder/ includes $included (a relative path out of its directory)"
      status=1
      continue
    fi
    [[ $included == */* ]] || continue
    target=${included%%/*}
    [ -n "${allowed[$target]+set}" ] || continue
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "include graph: $rel:$line: $folder/ includes $included (a folder it must not know)"
      status=1
    elif [[ $included == platform/terminal/* && $rel != platform/terminal/* && $rel != setup/screen_kit* ]]; then
      echo "include graph: $rel:$line: $folder/ includes $included (only the screen kit reaches the terminal)"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$top/$folder" \
             --include='*.cpp' --include='*.h' --include='*.hpp' --include='*.cc' --include='*.in' || true)
done
[ "$status" -eq 0 ] && echo "include graph: every folder includes only the folders below it"
exit "$status"
