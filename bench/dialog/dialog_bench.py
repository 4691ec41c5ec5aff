#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
"""Dialog benchmark: 200 photographs of 4 Mpixel to HD Photo through the
dialog's Convert (on Qt's offscreen platform) next to vexmora-convert on the
same files, and whether both wrote the same bytes.

The photographs are cut from the real photographs of the shared corpus, each
a different crop scaled to 2304 x 1728, and written as uncompressed RGB TIFF.
"""

import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from corpus_photos import open_photo  # noqa: E402

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
PHOTOS = ["jxr/seagull.wdp", "jxr/tissue.jxr", "tiff/quad-tile.jpg.tiff", "other/testorig.jpg"]
SIZE = (2304, 1728)


def make_photographs(converter, corpus, folder, count):
    staging = folder / "staging"
    staging.mkdir()
    sources = [open_photo(converter, corpus, name, staging) for name in PHOTOS]
    shutil.rmtree(staging)
    photos = folder / "photos"
    photos.mkdir()
    for i in range(count):
        image = sources[i % len(sources)]
        width, height = image.size
        step = i // len(sources)
        cw, ch = width * 3 // 4, height * 3 // 4
        x = (step * 7) % (width - cw + 1)
        y = (step * 5) % (height - ch + 1)
        crop = image.crop((x, y, x + cw, y + ch)).resize(SIZE, Image.Resampling.BICUBIC)
        if step % 2:
            crop = crop.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
        crop.save(photos / f"photo-{i:03d}.tif", compression=None)
    return sorted(photos.glob("*.tif"))


def copy_of(files, folder):
    folder.mkdir()
    copies = []
    for f in files:
        shutil.copyfile(f, folder / f.name)
        copies.append(folder / f.name)
    return copies


def run_converter(converter, files):
    start = time.perf_counter()
    subprocess.run([converter, "-q", "0.4"] + [str(f) for f in files], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def run_dialog(driver, files, env):
    """Seconds from the press of Convert to the closing box, as the driver measures them."""
    result = subprocess.run([driver] + [str(f) for f in files], env=env, check=True, capture_output=True,
                            text=True)
    return float(result.stdout.split()[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--converter", default=str(ROOT / "build" / "bin" / "vexmora-convert"))
    parser.add_argument("--driver", default=str(ROOT / "build" / "bin" / "vexmora-bench-dialog-driver"))
    parser.add_argument("--corpus", default=str(ROOT.parent / "shared" / "corpus"))
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3, help="runs of each, the best kept")
    args = parser.parse_args()

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory(prefix="vexmora-bench-") as scratch:
        scratch = Path(scratch)
        files = make_photographs(args.converter, Path(args.corpus), scratch, args.count)
        best = {"vexmora-convert": None, "dialog": None}
        same = True
        for run in range(args.runs):
            # Both copies are on the disk before either run, and the two take
            # turns going first, so neither pays for the other's writes.
            converter_files = copy_of(files, scratch / f"converter-{run}")
            dialog_files = copy_of(files, scratch / f"dialog-{run}")
            os.sync()
            runs = [("vexmora-convert", lambda: run_converter(args.converter, converter_files)),
                    ("dialog", lambda: run_dialog(args.driver, dialog_files, env))]
            for label, timed in (runs if run % 2 == 0 else reversed(runs)):
                seconds = timed()
                best[label] = min(seconds, best[label] or seconds)
            for f in files:
                output = f.stem + "-40.hdp"
                same &= filecmp.cmp(scratch / f"converter-{run}" / output, scratch / f"dialog-{run}" / output,
                                    shallow=False)
            shutil.rmtree(scratch / f"converter-{run}")
            shutil.rmtree(scratch / f"dialog-{run}")

    base = best["vexmora-convert"]
    print(f"{len(files)} photographs of {SIZE[0]} x {SIZE[1]}, quality 0.4, {os.cpu_count()} cores, "
          f"best of {args.runs}")
    print(f"{'run':34} {'seconds':>8} {'files/s':>8} {'x converter':>12}")
    for label, seconds in (("vexmora-convert", best["vexmora-convert"]),
                           ("dialog (Convert to closing box)", best["dialog"])):
        print(f"{label:34} {seconds:8.2f} {len(files) / seconds:8.1f} {seconds / base:12.2f}")
    print("outputs byte-identical:", "yes" if same else "NO")


if __name__ == "__main__":
    main()
