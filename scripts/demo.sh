#!/usr/bin/env bash
# Runs the suite on the demo board: installs what the two programs need,
# builds just them (a Release tree in build-release/: no tests, so no clang,
# GoogleTest or libvterm), copies demo/ to a fresh scratch directory (the
# original is never changed), links its drives C: and D:, and opens kfasetup
# on it (Esc quits). The scratch board is removed at the end.
#   ./scripts/demo.sh                 kfasetup on the demo board
#   ./scripts/demo.sh /TO_NEW         kfaconv with that parameter instead (/TO_OLD too)
#   ./scripts/demo.sh --keep [...]    keep the scratch board (its path is printed)
# KOLVA_BUILD_DIR=<dir> uses the binaries of an existing build instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
keep=0
if [ "${1:-}" = "--keep" ]; then
  keep=1
  shift
fi
if [ -n "${KOLVA_BUILD_DIR:-}" ]; then
  bin="$KOLVA_BUILD_DIR/bin"
else
  "$top/scripts/install-deps.sh" --programs
  release="$top/build-release"
  mkdir -p "$release"
  # One user of the tree at a time (the install check packs from it too).
  (
    flock 9
    cmake -S "$top" -B "$release" -DCMAKE_BUILD_TYPE=Release -DKOLVA_TESTS=OFF >/dev/null
    cmake --build "$release" -j"$(nproc)" --target kfasetup kfaconv
  ) 9>"$release/tree.lock"
  bin="$release/bin"
fi

board=$(mktemp -d "${TMPDIR:-/tmp}/kolva-demo-XXXXXX")
if [ "$keep" -eq 0 ]; then
  trap 'rm -rf "$board"' EXIT
fi
cp -R "$top/demo/." "$board/"
mkdir -p "$board/dosdevices" "$board/c/TEMP"
ln -s "$board/c" "$board/dosdevices/c:"
ln -s "$board/d" "$board/dosdevices/d:"

export KOLVA_DOSDEVICES="$board/dosdevices"
export KOLVA='C:\BBS' GTPATH='C:\GT' TEMP='C:\TEMP'

# The settings' EDITOR: an editor that this machine has, one that takes the
# three files (settings, .MSG, .BAT) one after the other: nano (Ctrl-X
# leaves a file and opens the next), else vim in tab pages through a small
# wrapper (:q closes a tab and shows the next; plain vim stops :q with
# "more files to edit"), else vi. EDITOR comes back upper-cased, so options
# go into a wrapper, which is found in PATH without regard to case.
editor=""
if command -v nano >/dev/null 2>&1; then
  editor=nano
elif command -v vim >/dev/null 2>&1; then
  mkdir -p "$board/bin"
  printf '#!/bin/sh\nexec vim -p "$@"\n' > "$board/bin/kfaedit"
  chmod +x "$board/bin/kfaedit"
  export PATH="$board/bin:$PATH"
  editor=kfaedit
elif command -v vi >/dev/null 2>&1; then
  editor=vi
fi
ini="$board/c/BBS/KOLVA/KOLVA.INI"
if [ -n "$editor" ]; then
  sed -i "s/^EDITOR=.*\r\$/EDITOR=${editor}\r/" "$ini"
fi

listing() {
  echo "  C:\\BBS\\KOLVA:                 $(cd "$board/c/BBS/KOLVA" && ls | tr '\n' ' ')"
  echo "  D:\\MAILIN\\FILEIN\\VUDEDOR:    $( [ -d "$board/d/MAILIN/FILEIN/VUDEDOR" ] && cd "$board/d/MAILIN/FILEIN/VUDEDOR" && ls | tr '\n' ' ')"
}

echo "Demo board: $board (drives C: and D: linked in $KOLVA_DOSDEVICES)"
echo "Before:"
listing
args=("$@")
if [ ${#args[@]} -eq 0 ]; then
  program=kfasetup
  if [ ! -t 0 ] || [ ! -t 1 ]; then
    echo "kfasetup is a full-screen program: run the demo from a terminal." >&2
    exit 1
  fi
else
  program=kfaconv
fi
echo "Running: $program ${args[*]}"
status=0
"$bin/$program" "${args[@]}" || status=$?
echo "$program ended with exit code $status"
echo "After:"
listing
echo "Settings: C:\\BBS\\KOLVA\\KOLVA.INI"
sed 's/\r$//; s/^/  /' "$ini"
if [ "$keep" -eq 1 ]; then
  echo "Kept the demo board: $board (remove it with: rm -rf $board)"
else
  echo "Removed the demo board (./scripts/demo.sh --keep keeps it)."
fi
exit "$status"
