# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
"""Runs a command and measures its whole process tree: wall time and peak
resident memory of the command and every process it starts (the decode
helpers included), with nothing of the measuring process counted.

The command runs in a session of its own; /proc is read every few
milliseconds for the resident pages of every process in that session, and
the largest sum is the tree's peak. A peak shorter than the interval can
fall between two readings, so the result is also never less than the
largest single process's own peak (its VmHWM, which starts afresh at exec;
the rusage of a child would also count the memory of the Python process it
was forked from). A process that shares its parent's address space (a
child of posix_spawn between its clone and its exec) is counted once.
"""

import ctypes
import os
import platform
import subprocess
import time

PAGE = os.sysconf("SC_PAGE_SIZE")
INTERVAL = 0.002  # seconds between readings
KCMP = {"x86_64": 312, "aarch64": 272}.get(platform.machine())  # kcmp(2)'s number
KCMP_VM = 1
LIBC = ctypes.CDLL(None, use_errno=True)


def shares_memory(pid, other):
    """pid and other run in one address space (kcmp(2) says so; where it
    cannot, they are taken for two)."""
    return KCMP is not None and LIBC.syscall(KCMP, pid, other, KCMP_VM, 0, 0) == 0


def session_memory(session, peaks):
    """Bytes resident in the processes of session (those whose session id is
    session), read from /proc/PID/stat; peaks (PID to bytes) gets each one's
    own peak so far."""
    total = 0
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            with open(f"/proc/{entry.name}/stat", "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
            # After the name: state, ppid, pgrp, session, ..., rss (the 24th field overall).
            if int(fields[3]) != session:
                continue
            if shares_memory(int(entry.name), int(fields[1])):
                continue
            total += int(fields[21]) * PAGE
            with open(f"/proc/{entry.name}/status", "rb") as status:
                for line in status:
                    if line.startswith(b"VmHWM:"):
                        peak = int(line.split()[1]) * 1024
                        peaks[entry.name] = max(peaks.get(entry.name, 0), peak)
                        break
        except (OSError, IndexError, ValueError):
            continue  # it ended meanwhile
    return total


def run_tree(argv):
    """Runs argv (output discarded); answers (seconds, peak bytes of its
    process tree). Raises CalledProcessError when it fails."""
    start = time.perf_counter()
    child = subprocess.Popen([str(a) for a in argv], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    peak, peaks = 0, {}
    while True:
        pid, status = os.waitpid(child.pid, os.WNOHANG)
        if pid == child.pid:
            break
        peak = max(peak, session_memory(child.pid, peaks))
        time.sleep(INTERVAL)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise subprocess.CalledProcessError(child.returncode, argv)
    return elapsed, max([peak] + list(peaks.values()))
