#!/usr/bin/env bash
# Install check: what a sysop gets from `cmake --install` and from the Debian
# package works on a fresh machine.
#
#   scripts/install-check.sh [BUILD_DIR]
#
# With BUILD_DIR (an existing, built build directory) it is reused as it is;
# without, a fresh build is configured and made in a scratch directory. Then:
#  - installs into a scratch prefix and checks the two programs, both manual
#    pages (rendered by man without a single warning, groff's included) and
#    the README;
#  - runs the installed kfaconv on a scratch board: first start (the mail
#    drive question), usage text, /TO_NEW on one DST file;
#  - kfasetup --help and --version, when the program knows them;
#  - builds the Debian package with cpack (the project's CPack settings,
#    from this build's install) and checks its contents.
# Every failure is reported as "FAIL: ..." and makes the exit code 1.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-install-check-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

build=${1:-}
if [ -z "$build" ]; then
  build="$work/build"
  echo "== configuring and building in $build"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVA_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
fi
[ -f "$build/CMakeCache.txt" ] || { echo "FAIL: $build is no build directory"; exit 1; }

echo "== cmake --install into a scratch prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
}
for f in bin/kfaconv bin/kfasetup; do
  if [ -x "$prefix/$f" ]; then ok "$f"; else fail "$f missing or not executable"; fi
done
for f in share/man/man1/kfaconv.1 share/man/man1/kfasetup.1 share/doc/kolva/README.md; do
  if [ -s "$prefix/$f" ]; then ok "$f"; else fail "$f missing or empty"; fi
done

echo "== manual pages"
for page in kfaconv kfasetup; do
  file="$prefix/share/man/man1/$page.1"
  [ -f "$file" ] || continue
  # man writes the page to standard output and every complaint (its own and
  # groff's, with --warnings) to standard error: nothing may come there.
  if ! MANWIDTH=80 MANPAGER=cat PAGER=cat man -l "$file" >"$work/$page.txt" 2>"$work/$page.err"; then
    fail "man -l $page.1 failed: $(cat "$work/$page.err")"
  elif [ -s "$work/$page.err" ]; then
    fail "man -l $page.1 warns: $(cat "$work/$page.err")"
  elif ! grep -q "NAME" "$work/$page.txt"; then
    fail "man -l $page.1 renders no NAME section"
  else
    ok "man -l $page.1 renders without warnings"
  fi
  MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -l "$file" >/dev/null 2>"$work/$page.warn" || true
  if [ -s "$work/$page.warn" ]; then
    fail "groff warns on $page.1: $(cat "$work/$page.warn")"
  else
    ok "groff has no warnings on $page.1"
  fi
done

echo "== the installed kfaconv on a scratch board"
board="$work/board"
mkdir -p "$board/dosdevices" "$board/c/GT/LOGS" "$board/c/GT/XBS" "$board/c/BBS" \
         "$board/d/MAILIN/FILEIN/VUDEDOR"
ln -s "$board/c" "$board/dosdevices/c:"
ln -s "$board/d" "$board/dosdevices/d:"
printf 'SM Sysop\r\nLO C:\\GT\\LOGS\r\nBB C:\\GT\\XBS\r\n' >"$board/c/GT/GT.CNF"
printf '1 ~C:\\GT\\NET\\,X\r\n' >"$board/c/GT/GTMDIR.BBS"
printf 'NET 250\r\nNODE 12\r\n' >"$board/c/GT/SCHEDULE.BBS"
printf 'MT=Utilities\r\nDF=TRUE\r\n' >"$board/d/MAILIN/FILEIN/VUDEDOR/UTILS.DST"
run_kfaconv() {
  env -i HOME="$board" PATH=/usr/bin:/bin KOLVA_DOSDEVICES="$board/dosdevices" \
      KOLVA='C:\BBS' GTPATH='C:\GT' ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} \
      ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
      timeout 30 "$prefix/bin/kfaconv" "$@"
}
if out=$(printf 'd\n' | run_kfaconv 2>&1); then
  if grep -q "Your MailDrive? " <<<"$out" && grep -q "You must use one of two command line parameters" <<<"$out"; then
    ok "first start asks for the mail drive and shows the usage text"
  else
    fail "first start: unexpected output: $out"
  fi
else
  fail "first start ended with $?: $out"
fi
if grep -q "^MAILDRIVE=D" "$board/c/BBS/KOLVA/KOLVA.INI" 2>/dev/null; then
  ok "KOLVA.INI holds MAILDRIVE=D"
else
  fail "KOLVA.INI lacks MAILDRIVE=D"
fi
if out=$(run_kfaconv /TO_NEW </dev/null 2>&1) && grep -q "^.run completed.$" <<<"$out"; then
  expected=$(printf 'UTILS\r\n    MT=Utilities\r\n    DF=TRUE\r\nEND\r\n' | od -c)
  if [ "$(od -c <"$board/c/BBS/KOLVA/VUDEDOR.CTL")" = "$expected" ] &&
     [ ! -e "$board/d/MAILIN/FILEIN/VUDEDOR/UTILS.DST" ]; then
    ok "/TO_NEW moved UTILS.DST into VUDEDOR.CTL"
  else
    fail "/TO_NEW left VUDEDOR.CTL as: $(od -c <"$board/c/BBS/KOLVA/VUDEDOR.CTL" 2>&1 | head -5)"
  fi
else
  fail "/TO_NEW: $out"
fi

echo "== kfasetup --help and --version"
# Until the program knows the options it takes no arguments and starts up
# (here: stops at once for want of an environment); then the check is skipped.
help_rc=0
help_out=$(env -i PATH=/usr/bin:/bin HOME="$work" timeout 10 "$prefix/bin/kfasetup" --help </dev/null 2>&1) || help_rc=$?
if [ "$help_rc" -eq 0 ] && grep -qi "usage" <<<"$help_out"; then
  ok "kfasetup --help exits 0 with a usage text"
  version_rc=0
  version_out=$(env -i PATH=/usr/bin:/bin HOME="$work" timeout 10 "$prefix/bin/kfasetup" --version </dev/null 2>&1) ||
    version_rc=$?
  if [ "$version_rc" -eq 0 ] && grep -q "KFASETUP v1.03" <<<"$version_out"; then
    ok "kfasetup --version prints KFASETUP v1.03"
  else
    fail "kfasetup --version ended with $version_rc: $version_out"
  fi
else
  echo "skipped: kfasetup does not know --help yet (exit $help_rc)"
fi

echo "== Debian package"
# cpack on the project would first bring the whole build up to date (its
# preinstall step), which must not happen under tests that run from that
# build. So the package is made from the build's own install, staged with
# DESTDIR, through the project's CPack settings.
pkgdir="$work/package"
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$work/stage.log" 2>&1 || fail "staged install: $(cat "$work/stage.log")"
cat >"$work/CPackConfig.cmake" <<EOF
include("$build/CPackConfig.cmake")
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALLED_DIRECTORIES "$stage;/")
EOF
if cpack --config "$work/CPackConfig.cmake" -G DEB -B "$pkgdir" >"$work/cpack.log" 2>&1; then
  deb=$(find "$pkgdir" -maxdepth 1 -name '*.deb' | head -1)
  if [ -z "$deb" ]; then
    fail "cpack made no .deb: $(tail -5 "$work/cpack.log")"
  else
    echo "$(basename "$deb"):"
    dpkg-deb -c "$deb" | tee "$work/contents.txt"
    for f in ./usr/bin/kfaconv ./usr/bin/kfasetup ./usr/share/man/man1/kfaconv.1 \
             ./usr/share/man/man1/kfasetup.1 ./usr/share/doc/kolva/README.md; do
      if awk '{print $NF}' "$work/contents.txt" | grep -qx -- "$f"; then ok "package holds $f"; else fail "package lacks $f"; fi
    done
    dpkg-deb -f "$deb" Package Version Depends
  fi
else
  fail "cpack -G DEB: $(tail -20 "$work/cpack.log")"
fi

if [ "$failures" -ne 0 ]; then
  echo "install check: $failures failure(s)"
  exit 1
fi
echo "install check: all passed"
