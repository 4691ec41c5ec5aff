#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
"""Thumbnail benchmark: a 48-Mpixel (8000 x 6000) HD Photo file, its
thumbnail by vexmora-thumbnailer next to its full decode through the same
imaging layer (the helper's decode and the conversion to display pixels,
nothing written), each run as its own process, best of --repeat.

Each thumbnail's sharpness is its PSNR against an exact box filter (each
pixel the mean of its footprint) of the whole decode, next to ImageMagick's
-thumbnail of that decode where convert is installed.

The photograph is a mosaic of the corpus' photographs at their own
resolution (seagull, abydos, tissue, quad-tile, alternately mirrored), so it
has a photograph's detail at every scale. vexmora-convert encodes it at the
qualities given (frequency bitstream order, as Vexmora writes); JxrEncApp also
encodes it at quality 0.6 in its own default frequency order. The reduced
decode of a frequency-ordered file skips all but the low bands.
"""

import argparse
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from corpus_photos import open_photo  # noqa: E402

WIDTH, HEIGHT = 8000, 6000
PHOTOS = ["jxr/seagull.wdp", "jxr/abydos_bgra32.jxr", "jxr/tissue.jxr", "tiff/quad-tile.jpg.tiff"]
SIZES = [128, 256, 512]


def quiet(command):
    subprocess.run([str(c) for c in command], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def best_time(command, repeat):
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        quiet(command)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def box_matrix(source, target):
    """target x source weights: output j is the mean of [j s/t, (j+1) s/t)."""
    edges = np.arange(target + 1) * source / target
    lows = np.floor(edges[:-1]).astype(int)
    weights = np.zeros((target, source))
    for j in range(target):
        for i in range(lows[j], min(int(np.ceil(edges[j + 1])), source)):
            weights[j, i] = max(0.0, min(edges[j + 1], i + 1) - max(edges[j], i))
    return weights / (edges[1:] - edges[:-1])[:, None]


def box_filtered(whole, width, height):
    down = np.tensordot(box_matrix(whole.shape[0], height).astype(np.float32), whole, axes=(1, 0))
    return np.tensordot(box_matrix(whole.shape[1], width).astype(np.float32), down, axes=(1, 1)).transpose(1, 0, 2)


def psnr_against(png, whole):
    image = np.asarray(Image.open(png).convert("RGB"), dtype=np.float64)
    reference = box_filtered(whole, image.shape[1], image.shape[0])
    return 10 * np.log10(255.0 ** 2 / np.mean((image - reference) ** 2))


def make_photograph(converter, corpus, folder):
    tiles = []
    for name in PHOTOS:
        tiles.append(open_photo(converter, corpus, name, folder))
    photo = Image.new("RGB", (WIDTH, HEIGHT))
    index, top = 0, 0
    while top < HEIGHT:
        left, row_height = 0, 0
        while left < WIDTH:
            tile = tiles[index % len(tiles)]
            if (index // len(tiles)) % 2:
                tile = tile.transpose(Image.FLIP_LEFT_RIGHT)
            photo.paste(tile, (left, top))
            left += tile.width
            row_height = max(row_height, tile.height)
            index += 1
        top += row_height
        index += 1
    path = folder / "photo.tif"
    photo.save(path, compression=None)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--converter", required=True, type=Path)
    parser.add_argument("--thumbnailer", required=True, type=Path)
    parser.add_argument("--full-decode", required=True, type=Path)
    parser.add_argument("--corpus", required=True, type=Path)
    parser.add_argument("--quality", nargs="+", default=["0.4", "0.7"])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    Image.MAX_IMAGE_PIXELS = None

    with tempfile.TemporaryDirectory() as tmp:
        folder = Path(tmp)
        photo = make_photograph(args.converter, args.corpus, folder)
        files = []
        for quality in args.quality:
            out = folder / f"q{quality}"
            out.mkdir()
            quiet([args.converter, "-q", quality, "-o", out, photo])
            files.append((f"Vexmora q {quality}", next(out.glob("*.hdp"))))
        if shutil.which("JxrEncApp"):
            peer = folder / "peer.jxr"
            quiet(["JxrEncApp", "-i", photo, "-o", peer, "-q", "0.6"])
            files.append(("JxrEncApp q 0.6 (frequency)", peer))

        print(f"{WIDTH} x {HEIGHT} HD Photo, best of {args.repeat}; ratio = thumbnail / full decode")
        print("dB = PSNR against an exact box filter of the whole decode (IM: ImageMagick's -thumbnail of it)\n")
        header = f"{'file':30} {'MB':>6} {'full decode s':>14}" + "".join(
            f" {'-s ' + str(s) + ' s':>9} {'ratio':>6}" for s in SIZES)
        print(header)
        for label, path in files:
            full = best_time([args.full_decode, path], args.repeat)
            line = f"{label:30} {path.stat().st_size / 1e6:6.1f} {full:14.3f}"
            whole_tif = folder / "whole.tif"
            quiet([args.converter, "--compression", "none", "--output", whole_tif, path])
            whole = np.asarray(Image.open(whole_tif).convert("RGB"), dtype=np.float32)
            sharpness = ""
            for size in SIZES:
                png = folder / f"thumb-{size}.png"
                thumb = best_time([args.thumbnailer, "-s", size, path, png], args.repeat)
                line += f" {thumb:9.3f} {thumb / full:6.2f}"
                sharpness += f"  {size}: {psnr_against(png, whole):5.2f} dB"
                if shutil.which("convert"):
                    magick = folder / f"magick-{size}.png"
                    quiet(["convert", whole_tif, "-thumbnail", f"{size}x{size}", magick])
                    sharpness += f" (IM {psnr_against(magick, whole):5.2f})"
            print(line)
            print(f"{'':30} {sharpness}")
            del whole
    return 0


if __name__ == "__main__":
    sys.exit(main())
