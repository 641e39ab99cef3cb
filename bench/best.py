#!/usr/bin/env python3
"""Runs a command RUNS times (its output dropped) and prints its best wall
seconds, its best CPU seconds (user + system, from the kernel's accounting
of the child; /usr/bin/time's own start is in both) and its largest peak
memory in KB as /usr/bin/time -v gives it (the command's own figure, not
that of this script's fork before the exec).

best.py RUNS COMMAND...
"""
import os
import resource
import subprocess
import sys
import tempfile
import time


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    runs, cmd = int(sys.argv[1]), sys.argv[2:]
    wall = cpu = None
    rss = 0
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as out:
        for _ in range(runs):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            t0 = time.perf_counter()
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + cmd, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            w = time.perf_counter() - t0
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            c = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            wall = w if wall is None else min(wall, w)
            cpu = c if cpu is None else min(cpu, c)
            out.seek(0)
            rss = max(rss, int(out.read().split()[-1]))
    print("%.4f %.4f %d" % (wall, cpu, rss))


if __name__ == "__main__":
    main()
