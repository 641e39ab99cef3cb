#!/usr/bin/env bash
# Times tagging and a bulk delete in kfasetup (in an 80x25 pseudo-terminal)
# against the floor of erasing the same files on plain system calls, in
# both layouts, on a board of 5,000 carried echoes and 20,000 echo list
# lines (gen_setup_board; every carried echo has its message file):
#  - "+" with no find text tags every row (the 10,000 file echoes of the list
#    and the 1,000 carried echoes it does not name): its wall time from the key
#    to the last byte of the redrawn screen, and its CPU time;
#  - "-" untags them, "/" finds "Carried echo" (the 1,000 echoes the list
#    does not name, shown with their message titles), "+" tags those 1,000,
#    D asks once (its wall and CPU time from the D to the question: each
#    tagged echo's files looked at for case twins), and y deletes them:
#    the wall time from the y to the last byte of the redrawn screen (once
#    every file is gone), and the CPU time over the same span (old layout:
#    the 1,000 DST and 1,000 MSG files go, each kept in BACKUP first; new
#    layout: VUDEDOR.CTL is written anew
#    without their blocks, and the 1,000 MSG files go);
#  - the floor (erase_floor.c, built here with cc): one unlinkat per file;
#    and "whole": what a delete that can be taken back, and that never
#    erases a file another program changed meanwhile, must do as well: each
#    file hard-linked into BACKUP and looked at (fstatat), looked at again
#    before it is unlinked, the new control file written, synced and
#    renamed over the old one (new layout), and both directories synced;
#    and "move": the same with the erase itself making the kept copy, what
#    kfasetup does: each file renamed into BACKUP (replacing nothing) and
#    looked at there once.
# Best of RUNS runs (default 5) each, a fresh copy of the board each run.
#   bench/bulk_delete_bench.sh [BUILD_DIR]
#   STRACE=1 bench/bulk_delete_bench.sh build-rel   also counts the system
#       calls of kfasetup's delete (strace -c -f attached from the y on; one
#       more run, not timed)
# Figures only; the page cache is warm. Other work on the machine disturbs
# them: run on one CPU (taskset -c N), best of several runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
cmake --build "$build" --target kfasetup gen_setup_board >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/kolva-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -Wall -Wextra -o "$work/erase_floor" "$top/bench/erase_floor.c"
echo "board: 5000 carried echoes, 20000 echo list lines; $(df -T "$work" | awk 'NR == 2 { print $2 }') at $work; best of ${RUNS:-5}"

for layout in dst ctl; do
  pristine="$work/pristine-$layout"
  "$build/bin/gen_setup_board" "$pristine" --lines 20000 --carried 5000 --layout "$layout" >/dev/null
  (
    # shellcheck disable=SC1091
    source "$pristine/env.sh"
    export TERM=xterm-256color LANG=C.UTF-8
    python3 - "$build/bin/kfasetup" "$layout" "$pristine" "$work/run" "$work/erase_floor" "${RUNS:-5}" \
      "${STRACE:-}" <<'PY'
import fcntl, os, pty, re, select, shutil, signal, struct, subprocess, sys, termios, time

program, layout, pristine, run, floor, runs, trace = sys.argv[1:8]
runs = int(runs)
vud = "d/MAILIN/FILEIN/VUDEDOR"
suite = "c/BBS/KOLVA"
home = vud if layout == "dst" else suite
FIND = b"Carried echo"

def carried_tags(board):
    d = os.path.join(board, vud if layout == "dst" else suite)
    if layout == "dst":
        return [n[:-4] for n in os.listdir(d) if n.upper().endswith(".DST")]
    return [l.rstrip("\r\n") for l in open(os.path.join(d, "VUDEDOR.CTL"), encoding="latin-1")
            if l.strip() and not l.startswith(" ") and l.strip().upper() != "END"]

def deleted_tags(board):
    """The echoes whose rows show "Carried echo": those the list does not name."""
    listed = set()
    for l in open(os.path.join(board, "c/GT/ECHOLIST.BBS"), encoding="latin-1"):
        if l.upper().startswith("FA/"):
            listed.add(l[3:7].strip().upper())
    return [t for t in carried_tags(board) if t.upper() not in listed]

def files_to_erase(board, tags):
    exts = (".DST", ".MSG") if layout == "dst" else (".MSG",)
    return [t + e for t in tags for e in exts]

def new_control(board, tags):
    """VUDEDOR.CTL without the blocks of the deleted echoes."""
    gone = {t.upper() for t in tags}
    out, skip = [], False
    for l in open(os.path.join(board, suite, "VUDEDOR.CTL"), "rb"):
        text = l.decode("latin-1").rstrip("\r\n")
        if not skip and text and not text.startswith(" ") and text.upper() != "END" and text.upper() in gone:
            skip = True
            continue
        if skip:
            if text.upper() == "END":
                skip = False
            continue
        out.append(l)
    return b"".join(out)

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
    """The process's time on a CPU, in seconds (nanoseconds from schedstat)."""
    return int(open(f"/proc/{pid}/schedstat").read().split()[0]) / 1e9

ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-Za-z]|[\x00-\x1f]")
CLOCK = re.compile(rb" *[0-9]{1,2}:[0-9]{2}(:[0-9]{2})? *[ap]\.m\. *")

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
                return last, seen
            # The clock's tick is no part of any key's work: a short write
            # whose text (escape sequences left out) is the time alone. A
            # short last piece of a redraw that holds the clock still counts.
            if data and not (len(data) < 80 and CLOCK.fullmatch(ESCAPES.sub(b"", data))):
                seen.extend(data)
                last = time.monotonic()
        elif ((want is None or want in seen) and (until is None or until())
              and time.monotonic() - last > quiet):
            return last, seen
    sys.exit(f"{layout}: timed out waiting for {want}")

# Each carried echo gets its message file, which the delete erases too.
d = os.path.join(pristine, vud if layout == "dst" else suite)
for tag in carried_tags(pristine):
    open(os.path.join(d, tag + ".MSG"), "wb").write(b"message\r\n")
tags = deleted_tags(pristine)
names = files_to_erase(pristine, tags)
with open(os.path.join(os.path.dirname(run), "names-" + layout), "w") as f:
    f.write("".join(n + "\n" for n in names))
newctl = os.path.join(os.path.dirname(run), "newctl")
if layout == "ctl":
    open(newctl, "wb").write(new_control(pristine, tags))

def session(strace_out=None):
    fresh()
    paths = [os.path.join(run, home, n) for n in names]
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execv(program, [program])
    pump(master, 0.5, want=b"Add/Edit File Echo")
    c0, t0 = cpu(pid), time.monotonic()
    os.write(master, b"+")
    t1, seen = pump(master, 0.3, want=b" tagged")
    rows = seen[:seen.find(b" tagged")].split()[-1].decode()
    tag = (t1 - t0, cpu(pid) - c0)
    os.write(master, b"-")
    pump(master, 0.2)
    os.write(master, b"/")
    pump(master, 0.2)
    os.write(master, FIND + b"\r")
    pump(master, 0.2)
    os.write(master, b"+")
    pump(master, 0.2, want=b"%d tagged" % len(tags))
    c0, t0 = cpu(pid), time.monotonic()
    os.write(master, b"D")
    t1, seen = pump(master, 0.2, want=b"(y/n)")
    ask = (t1 - t0, cpu(pid) - c0)
    if b"Delete %d carried echoes?" % len(tags) not in seen:
        sys.exit(f"{layout}: the question does not ask for {len(tags)} echoes")
    tracer = None
    if strace_out:
        tracer = subprocess.Popen(["strace", "-c", "-f", "-o", strace_out, "-p", str(pid)],
                                  stderr=subprocess.DEVNULL)
        time.sleep(1.0)
    c0, t0 = cpu(pid), time.monotonic()
    os.write(master, b"y")
    t1, _ = pump(master, 0.5, until=lambda: not any(os.path.exists(p) for p in paths))
    delete = (t1 - t0, cpu(pid) - c0)
    if tracer:
        tracer.send_signal(signal.SIGINT)
        tracer.wait()
    left = [p for p in paths if os.path.exists(p)]
    if left:
        sys.exit(f"{layout}: {len(left)} files left: {left[:3]}")
    os.write(master, b"\x1b")
    pump(master, 0.2)
    os.waitpid(pid, 0)
    os.close(master)
    return tag, ask, delete, rows

def floor_run(mode):
    fresh()
    args = [floor, os.path.join(run, home), os.path.join(os.path.dirname(run), "names-" + layout)]
    if mode:
        backup = os.path.join(run, suite, "FLOORBAK")
        os.mkdir(backup)
        args += [mode, backup]
        if layout == "ctl":
            args += [newctl, os.path.join(run, suite, "VUDEDOR.CTL")]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1])

tags_w, tags_c, ask_w, ask_c, del_w, del_c, fl, wh, mv = [], [], [], [], [], [], [], [], []
for _ in range(runs):
    (tw, tc), (aw, ac), (dw, dc), rows = session()
    tags_w.append(tw); tags_c.append(tc); ask_w.append(aw); ask_c.append(ac); del_w.append(dw); del_c.append(dc)
    fl.append(floor_run(None))
    wh.append(floor_run("whole"))
    mv.append(floor_run("move"))
tw, tc, dw, dc = min(tags_w), min(tags_c), min(del_w), min(del_c)
fw, fc = min(f[0] for f in fl), min(f[1] for f in fl)
ww, wc = min(f[0] for f in wh), min(f[1] for f in wh)
mw, mc = min(f[0] for f in mv), min(f[1] for f in mv)
ms = lambda s: f"{s * 1000:7.1f}"
print(f"{layout}: + tags {rows} rows: {ms(tw)} ms wall, {ms(tc)} ms CPU")
print(f"{layout}: D asks for {len(tags)} echoes: {ms(min(ask_w))} ms wall, {ms(min(ask_c))} ms CPU")
print(f"{layout}: D y deletes {len(tags)} echoes ({len(names)} files): {ms(dw)} ms wall, {ms(dc)} ms CPU")
print(f"{layout}:   floor  unlink only      {ms(fw)} ms wall, {ms(fc)} ms CPU | ratio {dw / fw:5.2f} wall, "
      f"{dc / fc if fc else float('inf'):5.2f} CPU")
print(f"{layout}:   whole  +link,looks,sync {ms(ww)} ms wall, {ms(wc)} ms CPU | ratio {dw / ww:5.2f} wall, "
      f"{dc / wc if wc else float('inf'):5.2f} CPU")
print(f"{layout}:   move   +rename,look,sync {ms(mw)} ms wall, {ms(mc)} ms CPU | ratio {dw / mw:5.2f} wall, "
      f"{dc / mc if mc else float('inf'):5.2f} CPU")
if trace:
    out = os.path.join(os.path.dirname(run), "strace-" + layout)
    session(out)
    print(f"{layout}: system calls of D y (strace -c -f):")
    for line in open(out):
        if line.strip() and not line.startswith(("%", "-")):
            f = line.split()
            calls = f[3]
            print(f"{layout}:   {f[-1]:<16} {calls:>7}")
PY
  )
done
