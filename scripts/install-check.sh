#!/usr/bin/env bash
# Install check: what a sysop gets from `cmake --install` and from the Debian
# package works on a fresh machine.
#
#   scripts/install-check.sh [BUILD_DIR]
#
# With BUILD_DIR (an existing, built build directory) it is reused as it is;
# without, a fresh Release build is configured and made in a scratch
# directory. Then:
#  - installs into a scratch prefix and checks the two programs, both manual
#    pages (rendered by man without a single warning, groff's included, under
#    a locale that exists whatever LANG says) and the README;
#  - runs the installed kfaconv on a scratch board: first start (the mail
#    drive question), usage text, /TO_NEW on one DST file;
#  - --help and --version of both programs;
#  - builds the Debian package as the README says (cpack in a Release tree:
#    BUILD_DIR when it is one, so that the package holds the very binaries
#    just checked; else KOLVA_PACKAGE_TREE when set, a built Release tree
#    that no one builds meanwhile (scripts/test.sh names build/ for its
#    sanitizer run); else build-release/, made or brought up to date here),
#    checks its contents and fields, and runs lintian on it: any error of
#    lintian fails.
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
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKOLVA_TESTS=OFF >/dev/null
  cmake --build "$build" -j"${KOLVA_JOBS:-$(nproc)}" >/dev/null
fi
[ -f "$build/CMakeCache.txt" ] || { echo "FAIL: $build is no build directory"; exit 1; }

echo "== cmake --install into a scratch prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
}
for f in bin/kfaconv bin/kfasetup bin/kolva-dosbox; do
  if [ -x "$prefix/$f" ]; then ok "$f"; else fail "$f missing or not executable"; fi
done
for f in share/man/man1/kfaconv.1.gz share/man/man1/kfasetup.1.gz share/doc/kolva/README.md \
         share/doc/kolva/copyright share/doc/kolva/changelog.gz; do
  if [ -s "$prefix/$f" ]; then ok "$f"; else fail "$f missing or empty"; fi
done

echo "== manual pages"
# man complains when LANG names a locale that is not installed (as an ssh
# login from a desktop often does): the pages are checked under C.UTF-8,
# which every Debian system has.
manpage() { LC_ALL=C.UTF-8 LANG=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man "$@"; }
for page in kfaconv kfasetup; do
  file="$prefix/share/man/man1/$page.1.gz"
  [ -f "$file" ] || continue
  # man writes the page to standard output and every complaint (its own and
  # groff's, with --warnings) to standard error: nothing may come there.
  if ! manpage -l "$file" >"$work/$page.txt" 2>"$work/$page.err"; then
    fail "man -l $page.1 failed: $(cat "$work/$page.err")"
  elif [ -s "$work/$page.err" ]; then
    fail "man -l $page.1 warns: $(cat "$work/$page.err")"
  elif ! grep -q "NAME" "$work/$page.txt"; then
    fail "man -l $page.1 renders no NAME section"
  else
    ok "man -l $page.1 renders without warnings"
  fi
  manpage --warnings -l "$file" >/dev/null 2>"$work/$page.warn" || true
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

echo "== --help and --version"
# Both answer before any start-up step: no environment, no files.
for check in "kfasetup --help|Usage: kfasetup" "kfasetup --version|KFASETUP v1.03" \
             "kfaconv --help|Usage: kfaconv PARAMETER" "kfaconv --version|KFACONV v1.01 (kolva 1.03)" \
             "kolva-dosbox --help|Usage: kolva-dosbox /C COMMAND"; do
  read -r program option <<<"${check%%|*}"
  expected=${check#*|}
  rc=0
  out=$(env -i PATH=/usr/bin:/bin timeout 10 "$prefix/bin/$program" "$option" </dev/null 2>&1) || rc=$?
  if [ "$rc" -eq 0 ] && [ "$(head -1 <<<"$out")" = "$expected" ]; then
    ok "$program $option exits 0 with \"$expected\""
  else
    fail "$program $option ended with $rc: $out"
  fi
done

echo "== Debian package"
# Made as the README says: cpack in a Release tree, one user of it at a time
# (build-release/ is shared with the demo).
is_release() { grep -Eqx 'CMAKE_BUILD_TYPE:[A-Z]*=Release' "$1/CMakeCache.txt" 2>/dev/null; }
make_release=
if is_release "$build"; then
  release=$build
elif [ -n "${KOLVA_PACKAGE_TREE:-}" ]; then
  release=$KOLVA_PACKAGE_TREE
  is_release "$release" || { fail "KOLVA_PACKAGE_TREE ($release) is no built Release tree"; exit 1; }
else
  # Configured (again) and built here before it is packed.
  release="$top/build-release" make_release=1
  mkdir -p "$release"
fi
pkgdir="$work/package"
# A source tree without git history (a release tarball) and no DEBEMAIL
# finds no maintainer: the test package then gets one of its own, for this
# cpack run only (the tree keeps no trace of it).
own_maintainer="kolva install check <install-check@kolva.example.org>"
if ! (flock 9
      if [ -n "${make_release:-}" ]; then
        cmake -S "$top" -B "$release" -DCMAKE_BUILD_TYPE=Release -DKOLVA_TESTS=OFF \
              -DKOLVA_WERROR="${KOLVA_WERROR:-OFF}" >/dev/null || exit 1
        cmake --build "$release" -j"${KOLVA_JOBS:-$(nproc)}" >/dev/null || exit 1
      fi
      maintainer=()
      if ! grep -Eq '^set\(CPACK_DEBIAN_PACKAGE_MAINTAINER "[^"]+"\)' "$release/CPackConfig.cmake"; then
        echo "no maintainer found: the test package's is \"$own_maintainer\""
        maintainer=(-D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$own_maintainer")
      fi
      cd "$release" && cpack -G DEB -B "$pkgdir" "${maintainer[@]}") 9>"$release/tree.lock" >"$work/cpack.log" 2>&1; then
  fail "cpack -G DEB in $release: $(tail -20 "$work/cpack.log")"
else
  deb=$(find "$pkgdir" -maxdepth 1 -name '*.deb' | head -1)
  if [ -z "$deb" ]; then
    fail "cpack made no .deb: $(tail -5 "$work/cpack.log")"
  else
    echo "$(basename "$deb"):"
    dpkg-deb -c "$deb" | tee "$work/contents.txt"
    for f in ./usr/bin/kfaconv ./usr/bin/kfasetup ./usr/bin/kolva-dosbox ./usr/share/man/man1/kfaconv.1.gz \
             ./usr/share/man/man1/kfasetup.1.gz ./usr/share/doc/kolva/README.md \
             ./usr/share/doc/kolva/copyright ./usr/share/doc/kolva/changelog.gz; do
      if awk '{print $NF}' "$work/contents.txt" | grep -qx -- "$f"; then ok "package holds $f"; else fail "package lacks $f"; fi
    done
    dpkg-deb -x "$deb" "$work/unpacked"
    for f in kfaconv kfasetup; do
      if readelf -S "$work/unpacked/usr/bin/$f" | grep -q '\.symtab'; then
        fail "package's $f is not stripped"
      else
        ok "package's $f is stripped"
      fi
    done
    dpkg-deb -f "$deb" Package Version Section Maintainer Depends Description | tee "$work/fields.txt"
    grep -qx "Section: utils" "$work/fields.txt" && ok "Section: utils" || fail "Section is not utils"
    maintainer=$(dpkg-deb -f "$deb" Maintainer)
    if [[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] && ! [[ "$maintainer" =~ @localhost ]]; then
      ok "Maintainer: $maintainer"
    else
      fail "Maintainer field is no name and address: $maintainer"
    fi
    # lintian: errors fail the check (lintian then exits non-zero), warnings are listed.
    lint_rc=0
    # (lintian leaves scratch files in TMPDIR: in the work directory, they go with it.)
    TMPDIR="$work" lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || lint_rc=$?
    if grep -q '^E: ' "$work/lintian.txt"; then
      fail "lintian reports errors: $(grep '^E: ' "$work/lintian.txt")"
    elif [ "$lint_rc" -ne 0 ]; then
      fail "lintian ended with $lint_rc: $(cat "$work/lintian.txt")"
    else
      ok "lintian reports no errors"
      grep '^W: ' "$work/lintian.txt" | sed 's/^/  lintian /' || true
    fi
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "install check: $failures failure(s)"
  exit 1
fi
echo "install check: all passed"
