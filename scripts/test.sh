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
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
echo "== tests (build/)"
(cd "$top/build" && ctest --output-on-failure -j"$jobs") | tee "$logs/plain.log"

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer (build-sanitize/)"
cmake -S "$top" -B "$top/build-sanitize" -DCMAKE_BUILD_TYPE=Debug \
      -DKOLVA_SANITIZE=ON -DKOLVA_FAULT_INJECTION=ON >/dev/null
cmake --build "$top/build-sanitize" -j"$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:exitcode=86"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=87"
(cd "$top/build-sanitize" && ctest --output-on-failure -j"$jobs") | tee "$logs/sanitize.log"

echo "== fuzz targets, briefly, on their seed corpora"
"$top/scripts/fuzz.sh" --brief

# One closing line for both test runs (a failure has stopped the script above).
total=0
for log in "$logs/plain.log" "$logs/sanitize.log"; do
  n=$(grep -Eo 'tests failed out of [0-9]+' "$log" | grep -Eo '[0-9]+$' || echo 0)
  total=$((total + n))
done
echo "all tests: $total passed, 0 failed"
