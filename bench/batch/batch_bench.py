#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
"""Batch benchmark: 200 photographs to HD Photo, vexmora-convert with one and
with N workers next to JxrEncApp run one file at a time.

The photographs are cut from the real photographs of the shared corpus (the
HD Photo ones decoded by vexmora-convert itself), each a different crop, and
written as uncompressed RGB TIFF, which both tools read.
"""

import argparse
import math
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from corpus_photos import open_photo  # noqa: E402

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
# Real photographs of the corpus; the HD Photo ones need our decoder first.
PHOTOS = ["jxr/seagull.wdp", "jxr/abydos_bgra32.jxr", "jxr/tissue.jxr",
          "jxr/BF-1scene-nozstack-compressionlossless.jxr", "tiff/quad-tile.jpg.tiff", "other/testorig.jpg"]


def make_photographs(converter, corpus, folder, count):
    staging = folder / "staging"
    staging.mkdir()
    sources = []
    for name in PHOTOS:
        sources.append(open_photo(converter, corpus, name, staging))
    photos = folder / "photos"
    photos.mkdir()
    for i in range(count):
        image = sources[i % len(sources)]
        width, height = image.size
        # A different three-quarter crop of each source for every file.
        step = i // len(sources)
        cw, ch = width * 3 // 4, height * 3 // 4
        x = (step * 7) % (width - cw + 1)
        y = (step * 5) % (height - ch + 1)
        crop = image.crop((x, y, x + cw, y + ch))
        if step % 2:
            crop = crop.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
        crop.save(photos / f"photo-{i:03d}.tif", compression=None)
    shutil.rmtree(staging)
    return sorted(photos.glob("*.tif"))


def measured(command_lists):
    """Runs the commands one after another in a child that reports its
    children's peak memory; returns (seconds, peak KiB)."""
    probe = ("import resource, subprocess, sys, json\n"
             "for c in json.loads(sys.argv[1]):\n"
             "    subprocess.run(c, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    import json
    start = time.perf_counter()
    result = subprocess.run([sys.executable, "-c", probe, json.dumps(command_lists)], check=True,
                            capture_output=True, text=True)
    return time.perf_counter() - start, int(result.stdout.strip())


def mean_psnr(files, outputs, scratch):
    """Mean PSNR in dB of each output against its source, both decoded by
    JxrDecApp so neither side's decoder is favoured."""
    decoded = scratch / "decoded.bmp"
    total = 0.0
    for source, output in zip(files, outputs):
        subprocess.run(["JxrDecApp", "-i", str(output), "-o", str(decoded)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        a = numpy.asarray(Image.open(source).convert("RGB"), dtype=numpy.float64)
        b = numpy.asarray(Image.open(decoded).convert("RGB"), dtype=numpy.float64)
        mse = numpy.mean((a - b) ** 2)
        total += 99.0 if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)
    return total / len(files)


def folder_size(folder):
    return sum(p.stat().st_size for p in Path(folder).rglob("*") if p.is_file())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--converter", default=str(ROOT / "build" / "bin" / "vexmora-convert"))
    parser.add_argument("--corpus", default=str(ROOT.parent / "shared" / "corpus"))
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--quality", default="0.4")
    args = parser.parse_args()
    if shutil.which("JxrEncApp") is None:
        sys.exit("JxrEncApp is not installed (Debian package libjxr-tools)")

    with tempfile.TemporaryDirectory(prefix="vexmora-bench-") as scratch:
        scratch = Path(scratch)
        files = make_photographs(args.converter, Path(args.corpus), scratch, args.count)
        pixels = sum(Image.open(f).size[0] * Image.open(f).size[1] for f in files)
        rows = []
        for label, jobs in (("vexmora-convert -j 1", 1), (f"vexmora-convert -j {args.jobs}", args.jobs)):
            out = scratch / f"out-{jobs}"
            seconds, peak = measured([[args.converter, "-q", args.quality, "-j", str(jobs), "-o", str(out),
                                       "-r", str(scratch / "photos")]])
            psnr = mean_psnr(files, [out / (f.stem + "-" + str(int(float(args.quality) * 100 + 0.5)) + ".hdp")
                                     for f in files], scratch)
            rows.append((label, seconds, peak, folder_size(out), psnr))
        peer = scratch / "out-peer"
        peer.mkdir()
        seconds, peak = measured([["JxrEncApp", "-i", str(f), "-o", str(peer / (f.stem + ".jxr")),
                                   "-q", args.quality] for f in files])
        psnr = mean_psnr(files, [peer / (f.stem + ".jxr") for f in files], scratch)
        rows.append(("JxrEncApp, one file at a time", seconds, peak, folder_size(peer), psnr))

    base = rows[-1]
    print(f"{len(files)} photographs, {pixels / len(files) / 1e6:.2f} Mpixel each on average, quality {args.quality}")
    print(f"{'run':34} {'files/s':>9} {'x peer':>7} {'peak MiB':>9} {'x peer':>7} {'output MiB':>11} {'x peer':>7}"
          f" {'PSNR dB':>8} {'x peer':>7}")
    for label, seconds, peak, size, psnr in rows:
        rate = len(files) / seconds
        print(f"{label:34} {rate:9.1f} {rate / (len(files) / base[1]):7.2f} {peak / 1024:9.1f} "
              f"{peak / base[2]:7.2f} {size / 2**20:11.2f} {size / base[3]:7.2f} {psnr:8.2f} {psnr / base[4]:7.3f}")


if __name__ == "__main__":
    main()
