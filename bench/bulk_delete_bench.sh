#!/usr/bin/env bash
# Times a delete of 1,000 tagged echoes in kfasetup (in an 80x25 pseudo-
# terminal) against the floor of erasing the same files with plain unlink
# calls, in both layouts. The board (gen_setup_board --carried 1000) lists
# 20,000 echoes; '+' tags every row, D asks once and y deletes the 1,000
# carried echoes (old layout: the DST and MSG files, each kept as a
# generation first; new layout: one rewrite of VUDEDOR.CTL and the MSG
# files). The figure is kfasetup's wall time from the y to the last byte of
# the redrawn screen and its CPU time over the same span, and the floor's
# time to unlink the same files (a copy of the board each run); best of 5.
#   bench/bulk_delete_bench.sh [BUILD_DIR]
# Figures only; the page cache is warm. Other builds on the machine disturb
# them: best of several runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
cmake --build "$build" --target kfasetup gen_setup_board >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

for layout in dst ctl; do
  pristine="$work/pristine-$layout"
  "$build/bin/gen_setup_board" "$pristine" --lines 20000 --carried 1000 --layout "$layout" >/dev/null
  (
    # shellcheck disable=SC1091
    source "$pristine/env.sh"
    export TERM=xterm-256color LANG=C.UTF-8
    python3 - "$build/bin/kfasetup" "$layout" "$pristine" "$work/run" <<'PY'
import fcntl, os, pty, select, shutil, struct, sys, termios, time

program, layout, pristine, run = sys.argv[1:5]
vud = "d/MAILIN/FILEIN/VUDEDOR"
suite = "c/BBS/KOLVA"

def files_to_erase(board):
    out = []
    if layout == "dst":
        d = os.path.join(board, vud)
        out = [os.path.join(d, n) for n in os.listdir(d) if n.upper().endswith((".DST", ".MSG"))]
    else:
        d = os.path.join(board, suite)
        out = [os.path.join(d, n) for n in os.listdir(d) if n.upper().endswith(".MSG")]
    return out

def fresh():
    shutil.rmtree(run, ignore_errors=True)
    shutil.copytree(pristine, run, symlinks=True)
    # The drive links of the copy point into the copy.
    dev = os.path.join(run, "dosdevices")
    for name in os.listdir(dev):
        target = os.readlink(os.path.join(dev, name))
        os.remove(os.path.join(dev, name))
        os.symlink(target.replace(pristine, run), os.path.join(dev, name))
    os.environ["KOLVA_DOSDEVICES"] = dev

def cpu(pid):
    f = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(f[11]) + int(f[12])) / os.sysconf("SC_CLK_TCK")

def pump(master, quiet, want=None, limit=120.0, until=None):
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
            if data and not (len(data) < 80 and (b"a.m." in data or b"p.m." in data)):
                seen.extend(data)
                last = time.monotonic()
        elif ((want is None or want in seen) and (until is None or until())
              and time.monotonic() - last > quiet):
            return last
    sys.exit(f"{layout}: timed out waiting for {want}")

# Each carried echo gets its message file, which the delete erases too.
if layout == "dst":
    d = os.path.join(pristine, vud)
    tags = [n[:-4] for n in os.listdir(d) if n.upper().endswith(".DST")]
else:
    d = os.path.join(pristine, suite)
    tags = [l.rstrip("\r\n") for l in open(os.path.join(d, "VUDEDOR.CTL"), encoding="latin-1")
            if l.strip() and not l.startswith(" ") and l.strip().upper() != "END"]
for tag in tags:
    open(os.path.join(d, tag + ".MSG"), "wb").write(b"message\r\n")

walls, cpus, floors = [], [], []
for _ in range(5):
    fresh()
    names = files_to_erase(run)
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execv(program, [program])
    pump(master, 0.5, want=b"Add/Edit File Echo")
    os.write(master, b"+")
    pump(master, 0.2, want=b"tagged")
    os.write(master, b"D")
    pump(master, 0.2, want=b"(y/n)")
    c0 = cpu(pid)
    t0 = time.monotonic()
    os.write(master, b"y")
    t1 = pump(master, 0.5, until=lambda: not any(os.path.exists(n) for n in names))
    c1 = cpu(pid)
    left = [n for n in names if os.path.exists(n)]
    if left:
        sys.exit(f"{layout}: {len(left)} files left: {left[:3]}")
    os.write(master, b"\x1b")
    pump(master, 0.2)
    os.waitpid(pid, 0)
    os.close(master)
    walls.append(t1 - t0 - 0.0)
    cpus.append(c1 - c0)

    fresh()
    names = files_to_erase(run)
    t0 = time.perf_counter()
    for n in names:
        os.unlink(n)
    floors.append(time.perf_counter() - t0)

w, c, f = min(walls), min(cpus), min(floors)
print(f"{layout}: {len(names)} files | kfasetup D y to screen {w*1000:7.1f} ms wall, {c*1000:6.0f} ms CPU | "
      f"floor unlink {f*1000:6.1f} ms | ratio {w/f:5.2f} (wall)")
PY
  )
done
