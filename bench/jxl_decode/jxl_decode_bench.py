#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
"""JPEG XL decoding benchmark: vexmora-convert turning JPEG XL files into
TIFF, a batch of 200 photographs of 400 x 400 and one of 6000 x 4000, next
to a peer converter (another build of vexmora-convert, such as one that
read JPEG XL in its own process) when --peer names one.

The photographs are made here (waves of colour with noise in them, so
that they compress as photographs do) and encoded to lossy JPEG XL by the
converter itself. Each side is timed best of --repeat rounds, the order
alternated from round to round, on the cores --cores names (taskset);
peak memory is the whole process tree's (decode helpers included), read
from /proc as the run goes. Resident pages shared between the converter
and its helper (the pixels the helper writes for it) count once for each.
"""

import argparse
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from process_tree import run_tree  # noqa: E402


def photo(width, height, seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    planes = [np.sin(x / (37 + c * 11) + seed) * np.cos(y / (23 + c * 7)) * 90 + 128 for c in range(3)]
    pixels = np.stack(planes, -1) + rng.normal(0, 12, (height, width, 3))
    return Image.fromarray(np.clip(pixels, 0, 255).astype(np.uint8))


def make_inputs(converter, root):
    small, large = root / "small", root / "large"
    small.mkdir()
    large.mkdir()
    for i in range(200):
        photo(400, 400, i).save(small / f"photo{i:03}.tif")
    photo(6000, 4000, 1000).save(large / "large.tif")
    for folder in (small, large):
        subprocess.run([converter, "-t", "jxl", "-o", folder, folder], check=True, stdout=subprocess.DEVNULL)
        for tif in folder.glob("*.tif"):
            tif.unlink()
    return {"200 x 400x400": small, "1 x 6000x4000": large}


def decode(converter, cores, folder, out):
    argv = ["taskset", "-c", cores, converter, "-t", "tif", "-o", out, folder]
    return run_tree(argv)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--converter", required=True)
    parser.add_argument("--peer", help="another vexmora-convert to compare with")
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    sides = [("ours", args.converter)] + ([("peer", args.peer)] if args.peer else [])
    with tempfile.TemporaryDirectory() as scratch:
        root = Path(scratch)
        inputs = make_inputs(args.converter, root)
        print(f"cores {args.cores}, best of {args.repeat}")
        print(f"{'input':16} {'side':5} {'seconds':>8} {'peak MB':>8}")
        for name, folder in inputs.items():
            best = {side: (float("inf"), 0) for side, _ in sides}
            for round_ in range(args.repeat):
                order = sides if round_ % 2 == 0 else sides[::-1]
                for side, converter in order:
                    out = root / f"out-{side}"
                    out.mkdir(exist_ok=True)
                    seconds, peak = decode(converter, args.cores, folder, out)
                    best[side] = (min(best[side][0], seconds), max(best[side][1], peak))
            for side, (seconds, peak) in best.items():
                print(f"{name:16} {side:5} {seconds:8.3f} {peak / 2**20:8.1f}")
            if args.peer:
                print(f"{name:16} ours/peer time {best['ours'][0] / best['peer'][0]:.2f}")


if __name__ == "__main__":
    main()
