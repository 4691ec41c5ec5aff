#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
"""Quality benchmark: natural photographs encoded at the eight presets by
vexmora-convert and by JxrEncApp at the same quality values, both decoded by
JxrDecApp.

Per preset it prints the label, the PSNR Vexmora reaches (median, lowest,
highest, how many photographs lie within 1 dB of the label), JxrEncApp's PSNR,
the ratio of file sizes at equal PSNR (Vexmora over JxrEncApp, JxrEncApp's
size interpolated along its own size/PSNR curve of each photograph) and the
ratio of encode times (each encode timed as its own process, best of
--repeat, the tools taking turns), against JxrEncApp at its defaults, with
the chroma and overlap settings Vexmora uses, and at equal PSNR both at its
defaults and with Vexmora's settings. The last is one plain encode of a
picture as good as Vexmora's, what rate control's cost is measured against;
with it come the size ratio against the same settings.

The scratch folder is on tmpfs (/dev/shm) where it has 1 GB free, so that the
times are the encoders' and not the disk's: Vexmora flushes every file it
writes to the disk before it takes the file's name, and JxrEncApp does not.

The photographs are the real ones of the shared corpus, those that
python3-skimage ships and the nature photographs of mate-backgrounds
(wallpapers of 1.3 to 5 Mpixel), which the benchmark installs through
apt-get when they are missing; all go to both tools as 8-bit RGB TIFF,
without colour profile: Vexmora keeps a source's profile in the file and
JxrEncApp drops it, and on a small image its 3 KB would count as a fifth of
the file.
"""

import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy
from PIL import Image

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
CORPUS_PHOTOS = ["jxr/seagull.wdp", "jxr/abydos_bgra32.jxr", "jxr/tissue.jxr", "tiff/quad-tile.jpg.tiff",
                 "other/testorig.jpg"]
# skimage's colour photographs (its gray and synthetic images are left out).
SKIMAGE_PHOTOS = ["astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg", "hubble_deep_field.jpg",
                  "ihc.png", "motorcycle_left.png", "motorcycle_right.png", "retina.jpg"]
SKIMAGE_DATA = Path("/usr/lib/python3/dist-packages/skimage/data")
WALLPAPERS = Path("/usr/share/backgrounds/mate/nature")
RAM_DISK = Path("/dev/shm")
# The photographs as TIFF and every encode of one of them.
RAM_DISK_NEEDS = 1 << 30
PRESETS = [(0.15, 35), (0.20, 38), (0.25, 41), (0.30, 44), (0.35, 47), (0.40, 50), (0.45, 53), (0.50, 56)]
# 4:4:4 chroma and one-level overlap, as Vexmora encodes most photographs.
SETTINGS_444 = ["-d", "3", "-l", "1"]
# JxrEncApp's curve reaches from below the lowest label to above the highest.
PEER_CURVE = [0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.6, 0.7, 0.8, 0.85, 0.9, 0.93, 0.96, 0.98]


def ensure_packages():
    missing = [package for package, folder in (("python3-skimage", SKIMAGE_DATA), ("mate-backgrounds", WALLPAPERS))
               if not folder.is_dir()]
    if missing:
        subprocess.run(["apt-get", "install", "-y", *missing], check=True, stdout=subprocess.DEVNULL)


def quiet(command):
    subprocess.run([str(c) for c in command], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_photographs(converter, corpus, folder):
    staging = folder / "staging"
    staging.mkdir()
    sources = []
    for name in CORPUS_PHOTOS:
        path = corpus / name
        if not path.is_file():
            continue
        if path.suffix in (".wdp", ".jxr"):
            quiet([converter, "-q", "1", "--lossless", "--to", "tif", "-o", staging, path])
            path = staging / (path.stem + ".tif")
        sources.append((path.stem, path))
    for name in SKIMAGE_PHOTOS:
        path = SKIMAGE_DATA / name
        if path.is_file():
            sources.append((path.stem, path))
    sources += [(path.stem, path) for path in sorted(WALLPAPERS.glob("*.jpg"))]
    photos = []
    for stem, path in sources:
        image = Image.open(path).convert("RGB")
        # Whole macroblocks keep the two encoders' edge handling out of the comparison.
        width, height = image.size
        image = image.crop((0, 0, width - width % 16, height - height % 16))
        image.info.pop("icc_profile", None)
        target = folder / (stem + ".tif")
        image.save(target, compression=None)
        photos.append(target)
    shutil.rmtree(staging)
    return photos


def pixels_of(path):
    return numpy.asarray(Image.open(path).convert("RGB"), dtype=numpy.float64)


def psnr(reference, encoded, scratch):
    decoded = scratch / "decoded.tif"
    quiet(["JxrDecApp", "-i", encoded, "-o", decoded])
    mse = numpy.mean((reference - pixels_of(decoded)) ** 2)
    return math.inf if mse == 0 else 10 * math.log10(255.0**2 / mse)


def timed(command):
    start = time.perf_counter()
    quiet(command)
    return time.perf_counter() - start


def peer_at(curve, target_psnr, column):
    """JxrEncApp's size (column 1) or encode time (column 2) at target_psnr,
    interpolated in log between the two nearest points of its curve; None
    outside the curve."""
    points = sorted(curve)
    for a, b in zip(points, points[1:]):
        if a[0] <= target_psnr <= b[0] and b[0] > a[0]:
            f = (target_psnr - a[0]) / (b[0] - a[0])
            return math.exp(math.log(a[column]) * (1 - f) + math.log(b[column]) * f)
    return None


class EqualPsnr:
    """Vexmora against one of JxrEncApp's curves at the PSNR Vexmora
    reached, over the photographs inside the curve: mean size ratio, total
    time ratio, the worst photograph's time ratio and how many there were."""

    def __init__(self, pairs):
        sizes, ours, theirs, per_photo = [], 0.0, 0.0, []
        for row, curve in pairs:
            peer_size = peer_at(curve, row[0], 1)
            if peer_size:
                peer_seconds = peer_at(curve, row[0], 2)
                sizes.append(row[1] / peer_size)
                ours += row[2]
                theirs += peer_seconds
                per_photo.append(row[2] / peer_seconds)
        self.count = len(sizes)
        self.size = statistics.mean(sizes) if sizes else math.nan
        self.time = ours / theirs if theirs else math.nan
        self.worst = max(per_photo, default=math.nan)


def measure(photo, converter, scratch, repeat):
    """Per preset (vexmora PSNR, size, seconds, peer PSNR, peer seconds, peer
    seconds with Vexmora's settings) and the peer's (PSNR, size, seconds)
    curves at its defaults and with Vexmora's settings."""
    reference = pixels_of(photo)
    ours, peer = scratch / "ours", scratch / "peer.jxr"
    rows = []
    for quality, _ in PRESETS:
        ours_seconds, peer_seconds, peer444_seconds = math.inf, math.inf, math.inf
        for _ in range(repeat):
            ours_seconds = min(ours_seconds, timed([converter, "-s", "-j", "1", "-q", f"{quality:.2f}", "-o", ours,
                                                    photo]))
            peer444_seconds = min(peer444_seconds, timed(["JxrEncApp", "-i", photo, "-o", peer, "-q",
                                                          f"{quality:.2f}"] + SETTINGS_444))
            peer_seconds = min(peer_seconds, timed(["JxrEncApp", "-i", photo, "-o", peer, "-q", f"{quality:.2f}"]))
        output = ours / f"{photo.stem}-{round(quality * 100)}.hdp"
        rows.append((psnr(reference, output, scratch), output.stat().st_size, ours_seconds,
                     psnr(reference, peer, scratch), peer_seconds, peer444_seconds))
    curves = []
    for settings in ([], SETTINGS_444):
        curve = []
        for quality in PEER_CURVE:
            command = ["JxrEncApp", "-i", photo, "-o", peer, "-q", f"{quality:.2f}"] + settings
            seconds = min(timed(command) for _ in range(repeat))
            curve.append((psnr(reference, peer, scratch), peer.stat().st_size, seconds))
        curves.append(curve)
    return rows, curves


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--converter", default=str(ROOT / "build" / "bin" / "vexmora-convert"))
    parser.add_argument("--corpus", default=str(ROOT.parent / "shared" / "corpus"))
    parser.add_argument("--repeat", type=int, default=3, help="timed runs of each encode, the best counts")
    parser.add_argument("--per-photo", action="store_true",
                        help="also print every photograph's PSNR, size ratios and time ratios")
    args = parser.parse_args()
    for tool in ("JxrEncApp", "JxrDecApp"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed (Debian package libjxr-tools)")
    ensure_packages()

    on_ram_disk = (RAM_DISK.is_dir() and os.access(RAM_DISK, os.W_OK)
                   and shutil.disk_usage(RAM_DISK).free >= RAM_DISK_NEEDS)
    with tempfile.TemporaryDirectory(prefix="vexmora-quality-", dir=RAM_DISK if on_ram_disk else None) as scratch:
        scratch = Path(scratch)
        photos = make_photographs(args.converter, Path(args.corpus), scratch)
        results = {}
        for photo in photos:
            results[photo.stem] = measure(photo, args.converter, scratch, args.repeat)
        megapixels = statistics.mean(Image.open(p).size[0] * Image.open(p).size[1] for p in photos) / 1e6

    print(f"{len(photos)} photographs, {megapixels:.2f} Mpixel on average; PSNR over R, G, B in dB; files "
          + ("on tmpfs" if on_ram_disk else "on disk, each of Vexmora's flushed to it"))
    print(f"{'preset':>6} {'label':>5} | {'median':>6} {'min':>6} {'max':>6} {'<=1dB':>6} | "
          f"{'peer med':>8} {'peer min':>8} {'peer max':>8} | {'size x peer':>11} {'(n)':>4} {'x 4:4:4':>7} {'(n)':>4} | "
          f"{'time x peer':>11} {'x 4:4:4':>7} | {'x =PSNR':>7} {'worst':>5} | {'x 4:4:4':>7} {'worst':>5}")
    for i, (quality, label) in enumerate(PRESETS):
        ours = [rows[i][0] for rows, _ in results.values()]
        theirs = [rows[i][3] for rows, _ in results.values()]
        equal = [EqualPsnr([(rows[i], curves[k]) for rows, curves in results.values()]) for k in (0, 1)]
        ours_time = sum(rows[i][2] for rows, _ in results.values())
        time_ratio = ours_time / sum(rows[i][4] for rows, _ in results.values())
        time444_ratio = ours_time / sum(rows[i][5] for rows, _ in results.values())
        within = sum(abs(p - label) <= 1.0 for p in ours)
        print(f"{quality:6.2f} {label:5d} | {statistics.median(ours):6.2f} {min(ours):6.2f} {max(ours):6.2f} "
              f"{within:3d}/{len(ours):<2d} | "
              f"{statistics.median(theirs):8.2f} {min(theirs):8.2f} {max(theirs):8.2f} | "
              f"{equal[0].size:11.3f} {equal[0].count:4d} {equal[1].size:7.3f} {equal[1].count:4d} | "
              f"{time_ratio:11.3f} {time444_ratio:7.3f} | {equal[0].time:7.3f} {equal[0].worst:5.2f} | "
              f"{equal[1].time:7.3f} {equal[1].worst:5.2f}")
    print("<=1dB: photographs within 1 dB of the label; size x peer: mean size ratio at equal PSNR over the "
          "photographs inside JxrEncApp's curve (n), at its defaults, then with 4:4:4 and one-level overlap "
          "(-d 3 -l 1), the settings Vexmora encodes with;")
    print("time x peer: total encode time over JxrEncApp's at the same quality, at its defaults and with 4:4:4; "
          "x =PSNR: over JxrEncApp's at equal PSNR (interpolated along its curve, the photographs of (n)), at its "
          "defaults, then with 4:4:4; worst: the largest such ratio of one photograph")
    if args.per_photo:
        print()
        print(f"{'photograph':24} " + " ".join(f"{label:>6d}" for _, label in PRESETS))
        for stem, (rows, _) in results.items():
            print(f"{stem:24} " + " ".join(f"{row[0]:6.2f}" for row in rows))
        for column, quantity in ((1, "file size"), (2, "encode time")):
            for k, settings in enumerate(("its defaults", "4:4:4 and one-level overlap")):
                print()
                print(f"{quantity} over JxrEncApp's at equal PSNR, with {settings}")
                for stem, (rows, curves) in results.items():
                    cells = []
                    for row in rows:
                        peer_value = peer_at(curves[k], row[0], column)
                        cells.append(f"{row[column] / peer_value:6.2f}" if peer_value else f"{'-':>6}")
                    print(f"{stem:24} " + " ".join(cells))


if __name__ == "__main__":
    main()
