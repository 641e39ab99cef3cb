#!/usr/bin/env bash
# Times the echo actions of kfasetup in an 80x25 pseudo-terminal on generated
# boards in the new layout (gen_setup_board: 5,000 x S carried echoes in
# VUDEDOR.CTL), with the scripted test editor as the EDITOR (Q.EXE -> q):
#  - E on the first row: from the key to the editor's start (the block found,
#    copied out and turned into the work file), and from the editor's end to
#    the last byte of the redrawn screen (the block written back, the control
#    file replaced in one rewrite, the echo reloaded);
#  - D, y on the same row: from the answer to the last byte of the screen
#    (the block removed by one rewrite of the control file).
# Each figure is the median of 5 runs.
#   bench/actions_bench.sh [BUILD_DIR] [SCALES...]      (default: build 1 10)
#   BACKUPS=0 bench/actions_bench.sh ...                (no generations kept)
# Figures only; the page cache is warm (the boards were just written).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# Absolute, since the editor is linked from another directory.
build=$(cd "${1:-$top/build}" && pwd)
shift || true
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(1 10)
cmake --build "$build" --target kfasetup test_editor gen_setup_board >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
ln -s "$build/bin/test_editor" "$work/bin/q"

for scale in "${scales[@]}"; do
  board="$work/board-$scale"
  "$build/bin/gen_setup_board" "$board" --scale "$scale" --layout ctl >/dev/null
  # BACKUPS=N: the generations kept per file (unset: the default, 9; 0: none).
  [ -z "${BACKUPS:-}" ] || printf 'BACKUPS=%s\r\n' "$BACKUPS" >>"$board/c/BBS/KOLVA/KOLVA.INI"
  ctl_bytes=$(stat -c %s "$board/c/BBS/KOLVA/VUDEDOR.CTL")
  (
    # shellcheck disable=SC1091
    source "$board/env.sh"
    export TERM=xterm-256color LANG=C.UTF-8 PATH="$work/bin:$PATH"
    export KFA_EDITOR_LOG="$work/editor.log"
    python3 - "$build/bin/kfasetup" "$scale" "$ctl_bytes" "$board" <<'PY'
import fcntl, os, pty, select, shutil, statistics, struct, sys, termios, time

program, scale, ctl_bytes, board = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
log = os.environ["KFA_EDITOR_LOG"]
ctl = os.path.join(board, "c/BBS/KOLVA/VUDEDOR.CTL")
pristine = open(ctl, "rb").read()

def start():
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execv(program, [program])
    return pid, master

def pump(master, quiet, limit=60.0, want=None, until=None):
    """Reads until `want` (bytes) has come and then nothing came for `quiet`
    seconds; returns the time of the last byte."""
    seen = bytearray()
    last = time.monotonic()
    end = last + limit
    while time.monotonic() < end:
        r, _, _ = select.select([master], [], [], 0.002)
        if r:
            try:
                data = os.read(master, 65536)
            except OSError:
                return last
            # The clock's tick (a few bytes ending in "a.m."/"p.m.") is not
            # part of what is measured.
            if data and not (len(data) < 80 and (b"a.m." in data or b"p.m." in data)):
                seen.extend(data)
                last = time.monotonic()
        elif ((want is None or want in seen) and (until is None or until())
              and time.monotonic() - last > quiet):
            return last
    return last

MENU = "Add/Edit File Echo".encode()

def log_has(word):
    try:
        return any(l.strip() == word or l.startswith(word) for l in open(log))
    except FileNotFoundError:
        return False

def wait_log(master, word, limit=120.0):
    end = time.monotonic() + limit
    while not log_has(word):
        if time.monotonic() > end:
            sys.exit(f"scale {scale}: the editor did not report {word}")
        select.select([master], [], [], 0.0005)
        try:
            os.read(master, 65536)
        except (BlockingIOError, OSError):
            pass
    return time.monotonic()

def finish(pid, master):
    os.write(master, b"\x1b")
    pump(master, 0.2, 5)
    os.waitpid(pid, 0)
    os.close(master)

prep, back, dele = [], [], []
for _ in range(5):
    open(ctl, "wb").write(pristine)
    if os.path.exists(log):
        os.remove(log)
    pid, master = start()
    pump(master, 0.5, want=MENU)  # the main screen, however long the load takes
    os.set_blocking(master, False)
    t0 = time.monotonic()
    os.write(master, b"E")
    t1 = wait_log(master, "RUN")
    t2 = wait_log(master, "DONE")
    os.set_blocking(master, True)
    work = open(log).read().split("\n")[1]  # the work file, erased by the write-back
    t3 = pump(master, 0.3, until=lambda: not os.path.exists(work))
    prep.append(t1 - t0)
    back.append(t3 - t2)
    finish(pid, master)

    pid, master = start()
    pump(master, 0.5, want=MENU)
    os.write(master, b"D")
    pump(master, 0.1, want=b"(y/n)")  # keys typed before the question are dropped
    t0 = time.monotonic()
    os.write(master, b"y")
    t1 = pump(master, 0.3, until=lambda: os.path.getsize(ctl) != len(pristine))
    dele.append(t1 - t0)
    finish(pid, master)

ms = lambda xs: f"{statistics.median(xs) * 1000:7.1f} ms"
print(f"scale {scale:>3}: control file {ctl_bytes:>10,} bytes | E to editor {ms(prep)} | "
      f"editor end to screen {ms(back)} | D y to screen {ms(dele)}")
PY
  )
done
