#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs every test: once in the
# normal build (build/), once built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-sanitize/, which also allows the fault
# injection that the failure tests use), and the fuzz targets briefly on
# their seed corpora. Any failure or sanitizer report fails the command.
# KOLVA_WERROR=ON (as CI sets it) makes every compiler warning an error.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'TEXT'
Usage: ./scripts/test.sh

Installs the Debian packages the build and the tests need (through sudo when
not root), builds everything in build/ and runs every test there, builds it
again with AddressSanitizer and UndefinedBehaviorSanitizer and fault
injection in build-sanitize/ and runs every test there, then runs each fuzz
target briefly. The last line counts the tests of both runs; the exit code is
0 only when everything passed.

  KOLVA_WERROR=ON   every compiler warning is an error (as CI has it)
  KOLVA_JOBS=N      build with N jobs and run 2N tests at a time (default:
                    N is the number of CPUs)
  --help            this text (nothing is installed or built)
TEXT
  exit 0
fi
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${KOLVA_JOBS:-$(nproc)}
export KOLVA_JOBS=$jobs
werror=${KOLVA_WERROR:-OFF}
# Tests run two per job: many of them wait much of their time (on the
# programs they start, on a pseudo-terminal's quiet, on a kill's moment),
# and with one per job the CPUs idle (on 2 CPUs the plain run takes 235 s at
# 2 at a time and 150 s at 4; the CPU time is the same).
test_jobs=$((2 * jobs))

"$top/scripts/build.sh"
logs=$(mktemp -d)
# The tests' temporary boards (and the fuzz runs' scratch files) go to a
# directory of this command's own, open to all as /tmp is (some tests run a
# program as nobody on their board) and removed at the end. On ext4 it is
# marked a top directory (chattr +T), so that ext4 spreads the boards over
# its block groups instead of putting them all in the group of the one
# directory: without a journal, ext4's search for a free inode for each new
# file steps over every inode of the group deleted in the last minutes, and
# the tests delete tens of thousands a minute (the walks that kill kfasetup
# during a change of 400 echoes took 75 CPU seconds in a plain directory
# of /tmp and 42 in a marked one; their moments end as before or as after
# in the same proportions).
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kolva-tests-XXXXXX")
chmod 1777 "$scratch"
chattr +T "$scratch" 2>/dev/null || true
background=()
trap 'for pid in "${background[@]}"; do kill -- "$pid" 2>/dev/null || true; done; rm -rf "$logs" "$scratch"' EXIT
export TMPDIR=$scratch
# The sanitizer build starts now, at the lowest priority (nice 19), in its
# own process group and with its output kept for when it fails: the plain
# tests wait much of their time, and the build takes only the CPU time that
# they leave idle, until they end (see back_to_normal). The fuzz targets'
# build does the same beside the sanitizer tests (see below).
# The sanitizer build has the code under test at -O1, as the sanitizers'
# makers advise (the tests' own code stays at -O0): it inlines the standard
# library's small functions, and the sanitizer run takes a sixth less CPU
# time; -g1 keeps the file and line of each frame of a sanitizer report and
# little else, which builds faster than full debug information.
set -m
nice -n 19 bash -c 'cmake -S "$1" -B "$1/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
                       -DKOLVA_SANITIZE=ON -DKOLVA_FAULT_INJECTION=ON -DKOLVA_WERROR="$2" >/dev/null &&
                     cmake --build "$1/build-sanitize" -j"$3"' - "$top" "$werror" "$jobs" \
  >"$logs/sanitize-build.log" 2>&1 &
sanitize_build=$!
set +m
background=(-"$sanitize_build")
# finish PID NAME LOG: waits for the background build PID (which is then no
# longer one to stop on the way out); when it failed, shows its output and
# ends the command.
finish() {
  local rc=0
  wait "$1" || rc=$?
  local left=()
  for pid in "${background[@]}"; do [ "$pid" = "-$1" ] || left+=("$pid"); done
  background=("${left[@]}")
  if [ "$rc" -ne 0 ]; then
    cat "$3"
    echo "the $2 failed" >&2
    exit 1
  fi
}
status=0
echo "== tests (build/)"
(cd "$top/build" && ctest --output-on-failure -j"$test_jobs") | tee "$logs/plain.log" || status=1

# back_to_normal PID: what is left of that background build runs at the
# normal priority from now on, where the user may raise one (root, or a
# large enough RLIMIT_NICE); on a busy machine it would otherwise wait for
# idle CPUs that may never come.
back_to_normal() { renice -n 0 -g "$1" >/dev/null 2>&1 || true; }

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer (build-sanitize/)"
back_to_normal "$sanitize_build"
finish "$sanitize_build" "sanitizer build" "$logs/sanitize-build.log"
# The fuzz targets' build starts now, as the sanitizer build did: many of
# the sanitizer tests wait for the disk (the syncs of the programs they
# run), and on 2 CPUs a fifth of their time passed idle while the fuzz
# build, started with the sanitizer build, had long ended.
set -m
nice -n 19 "$top/scripts/fuzz.sh" --build >"$logs/fuzz-build.log" 2>&1 &
fuzz_build=$!
set +m
background+=(-"$fuzz_build")
# The same tests run there: the times of the run in build/ let ctest start
# the longest first, so that no long test is left running alone at the end.
costs=Testing/Temporary/CTestCostData.txt
if [ ! -e "$top/build-sanitize/$costs" ] && [ -e "$top/build/$costs" ]; then
  mkdir -p "$(dirname "$top/build-sanitize/$costs")"
  cp "$top/build/$costs" "$top/build-sanitize/$costs"
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:exitcode=86"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=87"
# Its install check makes the Debian package in build/ (a Release tree, just
# built) instead of building one more.
(cd "$top/build-sanitize" && KOLVA_PACKAGE_TREE="$top/build" ctest --output-on-failure -j"$test_jobs") | tee "$logs/sanitize.log" || status=1

echo "== fuzz targets, briefly, on their seed corpora"
back_to_normal "$fuzz_build"
finish "$fuzz_build" "fuzz targets' build" "$logs/fuzz-build.log"
"$top/scripts/fuzz.sh" --brief || status=1

# One closing line for both test runs. ctest's "N tests failed out of M"
# counts a skipped test as passed; it lists each as "(Skipped)" among the
# tests that did not run.
passed=0 failed=0 skipped=0
for log in "$logs/plain.log" "$logs/sanitize.log"; do
  summary=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -z "$summary" ]; then
    echo "no test summary in the $(basename "$log" .log) run" >&2
    status=1
    continue
  fi
  f=${summary%% *} n=${summary##* }
  s=$(grep -Ec '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
  passed=$((passed + n - f - s))
  failed=$((failed + f))
  skipped=$((skipped + s))
done
[ "$failed" -eq 0 ] || status=1
echo "all tests: $passed passed, $failed failed, $skipped skipped"
exit "$status"
