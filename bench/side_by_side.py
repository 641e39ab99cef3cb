#!/usr/bin/env python3
"""Times two or more kfaconv builds side by side: the same code with and
without one change. One board of gen_converter_board.py is made once; each
round gives every build, in turn (the order reversed every other round), a
fresh copy of it, on which /TO_NEW and then /TO_OLD run. Prints, per
direction, each build's best and median wall and CPU seconds (user +
system of kfaconv alone) and their ratios to the first build's.

side_by_side.py ECHOES ROUNDS KFACONV...
  TMPDIR=/dev/shm taskset -c 0 bench/side_by_side.py 10000 6 with/kfaconv without/kfaconv

Run it on one CPU, on tmpfs (TMPDIR=/dev/shm) and on ext4 (TMPDIR=/tmp
where /tmp is ext4). Figures only.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "gen_converter_board.py")


def board_env(root, home):
    env = {"PATH": os.environ["PATH"], "HOME": home}
    words = subprocess.run([sys.executable, GEN, "--env", root], capture_output=True, text=True, check=True)
    for word in words.stdout.split():
        key, value = word.split("=", 1)
        env[key] = value
    return env


def run(kfaconv, env, switch):
    """Wall and CPU seconds of one kfaconv run (its exit status checked)."""
    t0 = time.perf_counter()
    child = subprocess.Popen([kfaconv] + ([switch] if switch else []), env=env, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - t0
    if status != 0:
        sys.exit("%s %s failed (status %d)" % (kfaconv, switch, status))
    return wall, usage.ru_utime + usage.ru_stime


def fresh_copy(master, work):
    shutil.rmtree(work, ignore_errors=True)
    subprocess.run(["cp", "-a", master, work], check=True)
    for drive in "cd":
        link = os.path.join(work, "dosdevices", drive + ":")
        os.unlink(link)
        os.symlink(os.path.join(work, drive), link)
    subprocess.run(["sync"], check=True)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    echoes, rounds, builds = int(sys.argv[1]), int(sys.argv[2]), [os.path.abspath(b) for b in sys.argv[3:]]
    base = tempfile.mkdtemp(prefix="kolva-sidebyside-", dir=os.environ.get("TMPDIR", "/tmp"))
    try:
        master, work = os.path.join(base, "master"), os.path.join(base, "work")
        subprocess.run([sys.executable, GEN, master, str(echoes), "4"], check=True, stdout=subprocess.DEVNULL)
        run(builds[0], board_env(master, base), "")  # first start: settles KOLVA.INI
        env = board_env(work, base)
        figures = {(b, d): ([], []) for b in builds for d in ("NEW", "OLD")}
        for r in range(rounds):
            for b in builds if r % 2 == 0 else builds[::-1]:
                fresh_copy(master, work)
                for d in ("NEW", "OLD"):
                    wall, cpu = run(b, env, "/TO_" + d)
                    figures[(b, d)][0].append(wall)
                    figures[(b, d)][1].append(cpu)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("%d echoes, %d rounds, TMPDIR=%s" % (echoes, rounds, os.environ.get("TMPDIR", "/tmp")))
    for d in ("NEW", "OLD"):
        for k, what in ((0, "wall"), (1, "cpu")):
            first = figures[(builds[0], d)][k]
            for b in builds:
                v = figures[(b, d)][k]
                print("TO_%s %-4s best %.3f median %.3f  x%.3f x%.3f  %s" %
                      (d, what, min(v), statistics.median(v), min(v) / min(first),
                       statistics.median(v) / statistics.median(first), b))


if __name__ == "__main__":
    main()
