#!/usr/bin/env python3
"""Generates a large board in the old layout for the converter benchmark.

gen_converter_board.py ROOT ECHOES [LOG_MB]
gen_converter_board.py --env ROOT    (only prints the environment)

ROOT gets dosdevices/{c:,d:} -> ROOT/c, ROOT/d; a GT Power configuration in
C:\\GT; the suite directory C:\\BBS\\KOLVA with a KOLVA.INI naming D as the
mail drive; and in D:\\MAILIN\\FILEIN\\VUDEDOR one DST file (a comment, MT,
FD, UD, a blank line, a DE line of 40-250 characters, DF, NG) and one .MSG
file per echo (every LF_EVERY-th with LF line ends only, which a move must
mend; LF_EVERY from the environment, default 4, 0 for none), a .BAT file for
every tenth echo, and a VUDEDOR.LOG of LOG_MB megabytes (default 4). With
SETTING_DIRS=1 in the environment, every echo's FD= and UD= directories
(C:\\FILES\\TAG, C:\\UNPACK\\TAG) are made too; else they do not exist.
Prints the environment to use (NAME=value words).
"""
import os
import sys


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def environment(root):
    devices = os.path.join(root, "dosdevices")
    return "KOLVA_DOSDEVICES=%s KOLVA=C:\\BBS GTPATH=C:\\GT TEMP=C:\\TEMP" % devices


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--env":
        print(environment(os.path.abspath(sys.argv[2])))
        return
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    echoes = int(sys.argv[2])
    log_mb = float(sys.argv[3]) if len(sys.argv) > 3 else 4.0
    lf_every = int(os.environ.get("LF_EVERY", "4"))
    setting_dirs = os.environ.get("SETTING_DIRS", "") == "1"

    devices = os.path.join(root, "dosdevices")
    os.makedirs(devices, exist_ok=True)
    for drive in "cd":
        os.makedirs(os.path.join(root, drive), exist_ok=True)
        link = os.path.join(devices, drive + ":")
        if not os.path.lexists(link):
            os.symlink(os.path.join(root, drive), link)

    c = os.path.join(root, "c")
    write(os.path.join(c, "GT", "GT.CNF"), b"SM Sysop\r\nLO C:\\GT\\LOGS\r\nBB C:\\GT\\XBS\r\n")
    write(os.path.join(c, "GT", "GTMDIR.BBS"), b"1 ~$C:\\GT\\MSGS\\NET\\,X\r\n")
    write(os.path.join(c, "GT", "SCHEDULE.BBS"), b"NET 250\r\nNODE 12\r\n")
    os.makedirs(os.path.join(c, "GT", "LOGS"), exist_ok=True)
    os.makedirs(os.path.join(c, "GT", "XBS"), exist_ok=True)
    os.makedirs(os.path.join(c, "TEMP"), exist_ok=True)
    write(os.path.join(c, "BBS", "KOLVA", "KOLVA.INI"), b"[GT]\r\nMAILDRIVE=D\r\n")

    vud = os.path.join(root, "d", "MAILIN", "FILEIN", "VUDEDOR")
    os.makedirs(vud, exist_ok=True)
    for i in range(echoes):
        tag = "E%07d" % i
        dst = (
            "; File echo %s, distributed by the net's file hub\r\n"
            "MT=Files of echo %s\r\n"
            "FD=C:\\FILES\\%s\r\n"
            "UD=C:\\UNPACK\\%s\r\n"
            "\r\n"
            "DE=%s\r\n"
            "DF=%s\r\n"
            "NG=FALSE\r\n"
        ) % (tag, tag, tag, tag, "d" * (40 + i % 211), "TRUE" if i % 2 else "FALSE")
        write(os.path.join(vud, tag + ".DST"), dst.encode())
        msg = "A new file has arrived in %s.\r\nIt is in the flip directory.\r\n" % tag
        if lf_every and i % lf_every == lf_every - 1:
            msg = msg.replace("\r\n", "\n")
        write(os.path.join(vud, tag + ".MSG"), msg.encode())
        if i % 10 == 0:
            write(os.path.join(vud, tag + ".BAT"), b"@echo off\r\n")
        if setting_dirs:
            os.makedirs(os.path.join(c, "FILES", tag))
            os.makedirs(os.path.join(c, "UNPACK", tag))

    line = b"12:00:00 Received FILE.ZIP for echo E0000001 from 250/12, 123456 bytes\r\n"
    count = int(log_mb * 1024 * 1024) // len(line)
    write(os.path.join(vud, "VUDEDOR.LOG"), line * count)

    print(environment(root))


if __name__ == "__main__":
    main()
