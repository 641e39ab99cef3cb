#!/usr/bin/env bash
# Installs the Debian packages that building and testing the suite needs.
#   scripts/install-deps.sh              everything the test command needs
#   scripts/install-deps.sh --programs   only what building the two programs needs
#   scripts/install-deps.sh --programs PACKAGE...   that, and these packages too
# Does nothing when everything is present already; needs root (or sudo) otherwise.
set -euo pipefail

# The compiler, CMake and ncursesw: enough for kfasetup and kfaconv.
packages=(build-essential cmake pkg-config libncurses-dev)
if [ "${1:-}" = "--programs" ]; then
  shift
  packages+=("$@")
else
  # The tests (GoogleTest, libvterm for the screen tests, attr for the DOS
  # attributes), the fuzz targets (clang), and the install check: man and
  # groff for the manual pages, file for cpack's DEB generator, lintian;
  # strace for the system-call counts of bench/syscalls.sh.
  packages+=(googletest libgtest-dev libgmock-dev libvterm-dev clang libclang-rt-dev attr
             man-db groff-base file lintian strace)
  # DOSBox, the emulator the board runs in, for the tests that have it read
  # and write boards. Where the package sources offer none, those tests are
  # skipped (they say so).
  if apt-cache policy dosbox 2>/dev/null | grep -Eq 'Candidate: [0-9]'; then
    packages+=(dosbox)
  elif ! command -v dosbox >/dev/null 2>&1; then
    echo "No dosbox package can be installed here: the emulator tests will be skipped."
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
