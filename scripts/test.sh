#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs every test: once in the
# normal build (build/), once built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-sanitize/, which also allows the fault
# injection that the failure tests use), and the fuzz targets briefly on
# their seed corpora. Any failure or sanitizer report fails the command.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$top/scripts/build.sh"
echo "== tests (build/)"
(cd "$top/build" && ctest --output-on-failure -j"$jobs")

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer (build-sanitize/)"
cmake -S "$top" -B "$top/build-sanitize" -DCMAKE_BUILD_TYPE=Debug \
      -DKOLVA_SANITIZE=ON -DKOLVA_FAULT_INJECTION=ON >/dev/null
cmake --build "$top/build-sanitize" -j"$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:exitcode=86"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=87"
(cd "$top/build-sanitize" && ctest --output-on-failure -j"$jobs")

if [ -x "$top/scripts/fuzz.sh" ]; then
  echo "== fuzz targets, briefly, on their seed corpora"
  "$top/scripts/fuzz.sh" --brief
fi
