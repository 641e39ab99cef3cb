#!/usr/bin/env bash
# Configures and builds the suite into build/ (binaries in build/bin/), a
# Release tree: the Debian package is made from it as it is, so the tests of
# build/ run the very binaries that ship.
# KOLVA_WERROR=ON makes every compiler warning an error; KOLVA_JOBS=N builds
# with N jobs (default: the number of CPUs).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DKOLVA_WERROR="${KOLVA_WERROR:-OFF}" >/dev/null
cmake --build "$top/build" -j"${KOLVA_JOBS:-$(nproc)}"
