#!/usr/bin/env bash
# Runs the suite on the demo board: installs what the two programs need,
# builds just them (a Release tree in build-release/: no tests, so no clang,
# GoogleTest or libvterm), copies demo/ to a fresh scratch directory (the
# original is never changed), links its drives C: and D:, and opens kfasetup
# on it (Esc quits). The scratch board is removed at the end.
usage() {
  cat <<'TEXT'
Usage: ./scripts/demo.sh [--keep] [/TO_NEW | /TO_OLD | other kfaconv parameters]

Installs the Debian packages the two programs need (and nano, when this
machine has no nano and no vi), builds kfasetup and kfaconv in build-release/,
copies the demo board in demo/ to a scratch directory, links its drives C:
and D: and opens kfasetup on it in this terminal (Esc leaves). With a
parameter, runs kfaconv with it instead and shows the files before and after.
The scratch board is removed at the end.

  --keep            keep the scratch board, and print the lines that run the
                    programs on it again
  --help            this text (nothing is installed or built)
  KOLVA_BUILD_DIR   use the binaries of that build (its bin/) instead
TEXT
}
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
keep=0
case "${1:-}" in
  --help|-h) usage; exit 0 ;;
  --keep) keep=1; shift ;;
esac
# An editor for E: this machine's nano or vi (vim), else nano is installed
# with the other packages.
has_editor() { command -v nano >/dev/null 2>&1 || command -v vim >/dev/null 2>&1 || command -v vi >/dev/null 2>&1; }
if [ -n "${KOLVA_BUILD_DIR:-}" ]; then
  bin="$KOLVA_BUILD_DIR/bin"
else
  if has_editor; then
    "$top/scripts/install-deps.sh" --programs
  else
    "$top/scripts/install-deps.sh" --programs nano
  fi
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
else
  echo "This machine has no nano and no vi: E and Enter will not open an editor" \
       "(install nano, or set EDITOR in $ini)."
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
  echo "Kept the demo board: $board (remove it with: rm -rf $(printf '%q' "$board"))"
  echo "To run the programs on it again, in a shell:"
  printf '  export KOLVA_DOSDEVICES=%q KOLVA=%q GTPATH=%q TEMP=%q\n' "$KOLVA_DOSDEVICES" "$KOLVA" "$GTPATH" "$TEMP"
  [ "$editor" = kfaedit ] && printf '  export PATH=%q:"$PATH"\n' "$board/bin"
  printf '  %q\n' "$bin/kfasetup"
else
  echo "Removed the demo board (./scripts/demo.sh --keep keeps it)."
fi
exit "$status"
