#!/usr/bin/env bash
# Times kfasetup itself, in an 80x25 pseudo-terminal, on generated boards at
# scales 1, 10 and 100 (gen_setup_board: 20,000 x S echo list lines, half of
# them file echoes, and 5,000 x S carried echoes), in both layouts:
#  - start to the first complete main screen (the terminal's last byte of the
#    first screen, which the program writes in one go at its first key wait),
#    and the bytes of that screen;
#  - per Down key: bytes written and time to the last byte, as the median of
#    the moves within the rows shown (two rows and the panel change) and of
#    the moves that scroll the list (every row changes);
#  - CPU time per key (user + system, from /proc, over all 200 Down keys);
#  - peak memory (resident set size), from /usr/bin/time -v.
#   bench/setup_bench.sh [BUILD_DIR] [SCALES...]
#   LAYOUTS="ctl" bench/setup_bench.sh build 1 10     (default: "ctl dst")
# BUILD_DIR defaults to build/ (configure it first: scripts/build.sh). Boards
# are made in a scratch directory and removed afterwards. Figures only; the
# page cache is warm (the boards were just written).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift || true
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(1 10 100)
read -r -a layouts <<< "${LAYOUTS:-ctl dst}"
# A directory that is no build tree (only bin/, say a saved copy of an
# older build) is used as it is.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" --target kfasetup >/dev/null
  cmake --build "$build" --target gen_setup_board >/dev/null 2>&1 || true
fi
if [ ! -x "$build/bin/gen_setup_board" ]; then
  echo "gen_setup_board is not built: bench/ must be part of the build" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

drive() {
  # $1 program, $2 board directory (with env.sh), $3 file for /usr/bin/time -v
  (
    # shellcheck disable=SC1091
    source "$2/env.sh"
    export TERM=xterm-256color LANG=C.UTF-8
    python3 - "$1" "$3" <<'PY'
import fcntl, os, pty, select, statistics, struct, sys, termios, time

program, timed = sys.argv[1], sys.argv[2]
pid, master = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    os.execv("/usr/bin/time", ["/usr/bin/time", "-v", "-o", timed, program])

def program_pid():
    """kfasetup itself, the child of /usr/bin/time."""
    for _ in range(1000):
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                kids = f.read().split()
            if kids:
                return int(kids[0])
        except OSError:
            pass
        time.sleep(0.001)
    return pid

def cpu_seconds(p):
    with open("/proc/%d/stat" % p) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

t0 = time.monotonic()
raw = bytearray()

def read_until_quiet(quiet, limit, want=None):
    """Reads until `want` has been seen (if given) and then nothing came for
    `quiet` seconds; returns (bytes read, time of the last byte)."""
    got, last = 0, None
    seen = want is None
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        r, _, _ = select.select([master], [], [], quiet)
        if not r:
            if seen and (last is not None or want is None):
                break
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        raw.extend(chunk)
        got += len(chunk)
        last = time.monotonic()
        if not seen and want in raw:
            seen = True
    return got, last

# The first screen ends at the first pause after the help row has come
# that is longer than the load window's progress frames (one each 50 ms
# while DST files are read); the clock's next tick, up to a second later, is
# not part of it.
first_bytes, first_last = read_until_quiet(0.15, 600, b"Add/Edit File Echo")
if first_last is None or b"Add/Edit File Echo" not in raw:
    print("    no main screen (output: %r)" % bytes(raw[-300:]))
    sys.exit(1)
first_ms = (first_last - t0) * 1000

down = b"\x1bOB" if b"\x1b[?1h" in raw else b"\x1b[B"
within, scrolling = [], []
KEYS = 200
child = program_pid()
cpu0 = cpu_seconds(child)
for k in range(1, KEYS + 1):
    sent = time.monotonic()
    os.write(master, down)
    got, last = read_until_quiet(0.05, 10)
    ms = ((last or sent) - sent) * 1000
    (within if k <= 8 else scrolling).append((got, ms))

keys_cpu = cpu_seconds(child) - cpu0
os.write(master, b"\x1b")
read_until_quiet(0.1, 10)
_, status = os.waitpid(pid, 0)
peak_kb = 0
with open(timed) as f:
    for line in f:
        if "Maximum resident set size" in line:
            peak_kb = int(line.split(":")[1])

def med(rows, i):
    return statistics.median(r[i] for r in rows)

print("    first screen %8.1f ms  %6d bytes" % (first_ms, first_bytes))
print("    Down within  %8.2f ms  %6d bytes (median of %d)" % (med(within, 1), med(within, 0), len(within)))
print("    Down scrolls %8.2f ms  %6d bytes (median of %d)" % (med(scrolling, 1), med(scrolling, 0), len(scrolling)))
print("    CPU per key  %8.2f ms (%d Down keys, %d ms in all)" % (keys_cpu * 1000 / KEYS, KEYS, keys_cpu * 1000))
print("    peak memory  %8.1f MB (maximum resident set size)" % (peak_kb / 1024))
print("    exit code %d" % os.waitstatus_to_exitcode(status))
PY
  )
}

for scale in "${scales[@]}"; do
  for layout in "${layouts[@]}"; do
    board="$work/s$scale-$layout"
    "$build/bin/gen_setup_board" "$board" --scale "$scale" --layout "$layout"
    echo "  $(du -sh --apparent-size "$board" | cut -f1) of input; kfasetup:"
    drive "$build/bin/kfasetup" "$board" "$work/time.txt"
    rm -rf "$board"
  done
done
