#!/usr/bin/env python3
"""Figures of the screen kit's terminal backend, measured on kit_demo in a
pseudo-terminal (TERM=xterm-256color, 80x25):

  - bytes of the first full screen,
  - bytes written for a key that changes one row (20 keys),
  - CPU time and bytes while idle with the clock running (5 seconds),
  - time from a lone Esc to its effect on the screen.

    bench/kit_terminal.py [BUILD_DIR]     (default: build; needs bin/kit_demo)

Figures only: nothing is judged here.
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
binary = os.path.join(build, "bin", "kit_demo")
if not os.path.exists(binary):
    sys.exit(f"{binary} not found: build the kit_demo target first")

pid, fd = pty.fork()
if pid == 0:
    env = dict(os.environ, TERM="xterm-256color")
    env.pop("NO_COLOR", None)
    os.execve(binary, [binary, "--clock"], env)
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

out = bytearray()


def pump(seconds):
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.005)
        if ready:
            try:
                out.extend(os.read(fd, 65536))
            except OSError:
                return


def cpu_seconds():
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


pump(0.5)
print(f"first screen: {len(out)} bytes")

sizes = []
for i in range(20):
    mark = len(out)
    os.write(fd, bytes([ord("A") + i]))  # upper case: kit_demo only shows the code on row 24
    pump(0.15)
    sizes.append(len(out) - mark)
print(f"a key that changes one row: {sum(sizes) / len(sizes):.0f} bytes on average, "
      f"{min(sizes)} to {max(sizes)}")

c0, n0 = cpu_seconds(), len(out)
pump(5.0)
print(f"idle 5 s with the clock: {cpu_seconds() - c0:.3f} s CPU, {len(out) - n0} bytes")

mark = len(out)
t0 = time.time()
os.write(fd, b"\x1b")
while len(out) == mark and time.time() - t0 < 2:
    pump(0.001)
print(f"lone Esc shown after {1000 * (time.time() - t0):.0f} ms")

os.write(fd, b"q")
pump(0.3)
os.waitpid(pid, 0)
