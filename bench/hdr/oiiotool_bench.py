#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
"""OpenEXR to 8-bit sRGB PNG: our bt2390 export against oiiotool, which only
clips (`oiiotool in.exr --colorconvert linear sRGB -o out.png`).

Each file is converted by both, each run a process of its own pinned with
taskset to the same cores, best of --repeat with the two taking turns (the
first in each round alternating). Ours runs as `vexmora-convert --tonemap
bt2390 --peak auto --depth 8 --to png`, so both write 8-bit RGB PNG. Prints
both times and their ratio (ours over oiiotool's) for each core set, then
the load. The files are the corpus' OpenEXR HDRIs, blender-data's
(/usr/share/blender/datafiles/studiolights/world) when installed, and
forest.exr enlarged 4 x 4 by oiiotool (8 Mpixel, where the work counts more
than starting the process). Outputs go to tmpfs (/dev/shm) when it exists:
vexmora-convert flushes what it writes to the disk before naming the file,
oiiotool does not.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BLENDER_HDRI = Path("/usr/share/blender/datafiles/studiolights/world")


def seconds(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--converter", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--cores", action="append", help="taskset core lists (default 0,1 and 0-7)")
    args = parser.parse_args()
    if not shutil.which("oiiotool"):
        sys.exit("oiiotool is missing (apt-get install openimageio-tools)")
    files = sorted((Path(args.corpus) / "hdr").glob("*.exr"))
    names = {f.name for f in files}
    if BLENDER_HDRI.is_dir():
        files += [f for f in sorted(BLENDER_HDRI.glob("*.exr")) if f.name not in names]
    ram = Path("/dev/shm")
    with tempfile.TemporaryDirectory(prefix="vexmora-oiiotool-", dir=ram if ram.is_dir() else None) as folder:
        scratch = Path(folder)
        large = scratch / "forest-4x.exr"
        subprocess.run(["oiiotool", str(Path(args.corpus) / "hdr" / "forest.exr"), "--resize", "400%", "-o",
                        str(large)], check=True)
        files.append(large)
        for cores in args.cores or ["0,1", "0-7"]:
            pin = ["taskset", "-c", cores]
            for exr in files:
                ours = pin + [args.converter, "-s", "--tonemap", "bt2390", "--peak", "auto", "--depth", "8",
                              "--to", "png", "-o", str(scratch), str(exr)]
                peer = pin + ["oiiotool", str(exr), "--colorconvert", "linear", "sRGB", "-o",
                              str(scratch / "oiiotool.png")]
                best = {"ours": float("inf"), "oiiotool": float("inf")}
                for round_ in range(args.repeat):
                    order = [("ours", ours), ("oiiotool", peer)]
                    for label, command in order if round_ % 2 == 0 else reversed(order):
                        best[label] = min(best[label], seconds(command))
                print(f"cores {cores:5} {exr.name:14} ours {best['ours'] * 1000:7.1f} ms  "
                      f"oiiotool {best['oiiotool'] * 1000:7.1f} ms  ours/oiiotool {best['ours'] / best['oiiotool']:5.2f}")
    print("load (1, 5, 15 min):", " ".join(f"{v:.1f}" for v in os.getloadavg()))


if __name__ == "__main__":
    main()
