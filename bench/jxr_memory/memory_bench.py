#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
"""Memory benchmark: a 4000 x 12000 photograph, TIFF to HD Photo and back,
vexmora-convert next to JxrEncApp and JxrDecApp, each step measured by GNU
time in its own process (peak resident memory covers the decoding helper,
which vexmora-convert waits for).

The photograph is the corpus' seagull, enlarged to 4000 pixels wide and
repeated (every other copy mirrored) down to 12000 rows, written as an
uncompressed RGB TIFF, which both tools read.
"""

import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image

WIDTH, HEIGHT = 4000, 12000
LIMIT_MIB = 64
QUALITY = "0.4"


def measured(command):
    """Runs command under GNU time: (seconds, peak MiB)."""
    result = subprocess.run(["/usr/bin/time", "-v"] + [str(c) for c in command],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(map(str, command))}\n{result.stderr[-2000:]}")
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))
    clock = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", result.stderr)
    seconds = int(clock.group(1) or 0) * 3600 + int(clock.group(2)) * 60 + float(clock.group(3))
    return seconds, peak / 1024.0


def make_photograph(converter, corpus, folder):
    subprocess.run([converter, "-q", "1", "--lossless", "--to", "tif", "-o", folder, corpus / "jxr/seagull.wdp"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seagull = Image.open(folder / "seagull.tif").convert("RGB")
    wide = seagull.resize((WIDTH, WIDTH * seagull.height // seagull.width), Image.LANCZOS)
    photo = Image.new("RGB", (WIDTH, HEIGHT))
    for i, top in enumerate(range(0, HEIGHT, wide.height)):
        photo.paste(wide.transpose(Image.FLIP_TOP_BOTTOM) if i % 2 else wide, (0, top))
    path = folder / "photo.tif"
    photo.save(path, compression=None)
    return path


def psnr(a_path, b_path):
    a = np.asarray(Image.open(a_path).convert("RGB"), dtype=np.float64)
    b = np.asarray(Image.open(b_path).convert("RGB"), dtype=np.float64)
    mse = np.mean((a - b) ** 2)
    return float("inf") if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--converter", required=True, type=Path)
    parser.add_argument("--corpus", required=True, type=Path)
    args = parser.parse_args()
    Image.MAX_IMAGE_PIXELS = None

    with tempfile.TemporaryDirectory() as tmp:
        folder = Path(tmp)
        photo = make_photograph(args.converter, args.corpus, folder)
        ours, peer = folder / "ours", folder / "peer"
        ours.mkdir()
        peer.mkdir()

        rows = []
        t, m = measured([args.converter, "-q", QUALITY, "-j", "1", "-s", "-o", ours, photo])
        hdp = ours / "photo-40.hdp"
        pt, pm = measured(["JxrEncApp", "-i", photo, "-o", peer / "photo.jxr", "-q", QUALITY])
        rows.append(("TIFF -> HD Photo", t, m, hdp.stat().st_size, pt, pm, (peer / "photo.jxr").stat().st_size))

        t, m = measured([args.converter, "--to", "tif", "-j", "1", "-s", "-o", ours, hdp])
        back = ours / "photo-40.tif"
        pt, pm = measured(["JxrDecApp", "-i", peer / "photo.jxr", "-o", peer / "back.tif"])
        rows.append(("HD Photo -> TIFF", t, m, back.stat().st_size, pt, pm, (peer / "back.tif").stat().st_size))

        print(f"{WIDTH} x {HEIGHT} photograph, quality {QUALITY}; time in s, peak in MiB, size in MB")
        print(f"{'step':18} {'ours: time':>10} {'peak':>7} {'size':>7}   {'peer: time':>10} {'peak':>7} {'size':>7}"
              f"   {'time':>6} {'peak':>6} {'size':>6}")
        for name, t, m, s, pt, pm, ps in rows:
            print(f"{name:18} {t:10.2f} {m:7.1f} {s / 1e6:7.2f}   {pt:10.2f} {pm:7.1f} {ps / 1e6:7.2f}"
                  f"   {t / pt:6.2f} {m / pm:6.2f} {s / ps:6.2f}")
        ours_psnr, peer_psnr = psnr(photo, back), psnr(photo, peer / "back.tif")
        print(f"PSNR after the round trip: ours {ours_psnr:.2f} dB, peer {peer_psnr:.2f} dB "
              f"(ratio {ours_psnr / peer_psnr:.3f})")
        worst = max(r[2] for r in rows)
        print(f"peak {worst:.1f} MiB: {'under' if worst < LIMIT_MIB else 'OVER'} the {LIMIT_MIB} MiB bound")
        return 0 if worst < LIMIT_MIB else 1


if __name__ == "__main__":
    sys.exit(main())
