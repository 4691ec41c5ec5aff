#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
"""Sizes at equal PSNR: our AVIF and JPEG XL against avifenc and cjxl.

SDR: each photograph, as 8-bit RGB PNG without profile, goes to
vexmora-convert at --quality (0.4 by default, our JPEG's quality too); the
peer tool's own knob (avifenc's quantizer, cjxl's distance) is then searched
for the PSNR ours reached, and its size interpolated there. avifenc runs
with our encoder's settings (speed 6, 4:4:4, full range, one quantizer as
minimum and maximum); cjxl at our effort (5) and at its default (7). Every
file is decoded by the libraries' own tools (avifdec, djxl) and compared
with the PNG on all three channels.

HDR: each HDR capture and OpenEXR HDRI of the corpus becomes our HDR PNG
(16-bit PQ codes, BT.2020) and our --to avif --hdr at --hdr-quality (0.9);
avifenc codes the same PNG as 10-bit PQ (CICP 9/16/9) and is searched the
same way (without the PNG's ICC profile, as ours has none), the PSNR taken
on the 16-bit PQ codes. cjxl is left out of HDR: djxl 0.7 cannot write its
16-bit PQ files with alpha back out ("Alpha bit depth does not match").

Prints, per file and format: our size and PSNR, the peer's size at that
PSNR, and their ratio (ours over the peer's); then the geometric mean of the
ratios. Needs libavif-bin and libjxl-tools; the photographs come from the
shared corpus.
"""

import argparse
import math
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy
import tifffile
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from corpus_photos import open_photo  # noqa: E402

PHOTOS = ["jxr/seagull.wdp", "jxr/tissue.jxr", "jxr/abydos_bgra32.jxr", "tiff/quad-tile.jpg.tiff",
          "other/testorig.jpg", "other/pil_sample_cmyk.jpg"]
HDR = ["hdr/Jxr_HdrScene.jxr", "hdr/Jxr_HdrRuler.jxr", "hdr/Jxr_HdrWithIcc.jxr", "hdr/forest.exr",
       "hdr/interior.exr"]
COLOUR_CHUNKS = (b"iCCP", b"cICP", b"cLLi", b"gAMA", b"cHRM", b"sRGB")
AVIF_SETTINGS = ["-s", "6", "-y", "444", "-r", "full", "-j", "1"]


def run(command):
    subprocess.run([str(c) for c in command], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pixels(png, converter):
    """The PNG's RGB samples as a float array, at the depth stored. Pillow
    reads 16-bit RGB as 8 bits, so a 16-bit PNG goes to TIFF by our
    converter first, without the chunks that say what its codes mean (so
    that the codes are copied, not converted)."""
    data = Path(png).read_bytes()
    if data[24] != 16:
        with Image.open(png) as image:
            return numpy.asarray(image.convert("RGB")).astype(numpy.float64)
    chunks, pos = [data[:8]], 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        if data[pos + 4:pos + 8] not in COLOUR_CHUNKS:
            chunks.append(data[pos:pos + 12 + length])
        pos += 12 + length
    plain, tiff = Path(png).with_suffix(".plain.png"), Path(png).with_suffix(".tif")
    plain.write_bytes(b"".join(chunks))
    run([converter, "-s", "--to", "tif", "--compression", "none", "--output", tiff, plain])
    array = tifffile.imread(tiff)
    plain.unlink()
    tiff.unlink()
    return array[..., :3].astype(numpy.float64)


def psnr(reference, decoded, peak):
    mse = numpy.mean((reference - decoded) ** 2)
    return math.inf if mse == 0 else 10 * math.log10(peak * peak / mse)


class Measure:
    """Encodes into a scratch folder and measures against one reference."""

    def __init__(self, converter, scratch, reference, peak, depth):
        self.converter, self.scratch, self.reference = converter, scratch, reference
        self.peak, self.depth = peak, depth
        self.count = 0

    def decoded_psnr(self, coded):
        png = self.scratch / f"decoded{self.count}.png"
        self.count += 1
        if coded.suffix == ".avif":
            run(["avifdec", "-d", str(self.depth), coded, png])
        else:
            run(["djxl", coded, png] + (["--bits_per_sample", "16"] if self.depth > 8 else []))
        value = psnr(self.reference, pixels(png, self.converter), self.peak)
        png.unlink()
        return value

    def peer(self, encode, knob):
        """(size, PSNR) of the peer's file at knob."""
        out = self.scratch / f"peer{self.count}{encode.suffix}"
        run(encode.command(knob, out))
        size = out.stat().st_size
        value = self.decoded_psnr(out)
        out.unlink()
        return size, value


class Avifenc:
    suffix = ".avif"

    def __init__(self, source, extra):
        self.source, self.extra = source, extra

    def command(self, quantizer, out):
        return ["avifenc", "--min", quantizer, "--max", quantizer] + AVIF_SETTINGS + self.extra + [self.source, out]

    # Quantizers: larger is coarser.
    low, high, integer, coarser = 0, 63, True, 1


class Cjxl:
    suffix = ".jxl"

    def __init__(self, source, effort):
        self.source, self.effort = source, effort

    def command(self, distance, out):
        return ["cjxl", self.source, out, "-d", f"{distance:.4f}", "-e", str(self.effort)]

    low, high, integer, coarser = 0.05, 25.0, False, 1


def size_at(measure, encode, target):
    """The peer's size at PSNR target, interpolated between the two knob
    settings that bracket it (bisection; PSNR falls as the knob grows)."""
    low, high = encode.low, encode.high
    seen = {}

    def at(knob):
        if knob not in seen:
            seen[knob] = measure.peer(encode, knob)
        return seen[knob]

    if at(low)[1] < target:
        return None  # even its finest setting falls short
    if at(high)[1] >= target:
        return at(high)[0]
    for _ in range(24):
        if encode.integer and high - low <= 1:
            break
        if not encode.integer and (high / low < 1.01):
            break
        middle = (low + high) // 2 if encode.integer else math.sqrt(low * high)
        if at(middle)[1] >= target:
            low = middle
        else:
            high = middle
    (size_low, psnr_low), (size_high, psnr_high) = at(low), at(high)
    if psnr_low == psnr_high:
        return size_low
    t = (psnr_low - target) / (psnr_low - psnr_high)
    return math.exp(math.log(size_low) + t * (math.log(size_high) - math.log(size_low)))


def report(name, label, size, value, peer_size, ratios):
    if peer_size is None:
        print(f"{name:24} {label:14} {size:9d} B {value:6.2f} dB  peer cannot reach it")
        return
    ratio = size / peer_size
    ratios.setdefault(label, []).append(ratio)
    print(f"{name:24} {label:14} {size:9d} B {value:6.2f} dB  peer {peer_size:9.0f} B  ours/peer {ratio:5.3f}")


def sdr(args, scratch, ratios):
    for name in PHOTOS:
        work = scratch / Path(name).stem
        work.mkdir()
        source = work / "source.png"
        open_photo(args.converter, args.corpus, name, work).save(source)
        reference = pixels(source, args.converter)
        measure = Measure(args.converter, work, reference, 255.0, 8)
        quality = ["--quality", str(args.quality)]
        run([args.converter, "--to", "jpg"] + quality + ["-o", work, source])
        jpeg = work / "source.jpg"
        with Image.open(jpeg) as image:
            jpeg_psnr = psnr(reference, numpy.asarray(image.convert("RGB")).astype(numpy.float64), 255.0)
        print(f"{name:24} {'our jpeg':14} {jpeg.stat().st_size:9d} B {jpeg_psnr:6.2f} dB")
        for extension, peers in (("avif", [("avifenc", Avifenc(source, ["-d", "8"]))]),
                                 ("jxl", [("cjxl -e 5", Cjxl(source, 5)), ("cjxl -e 7", Cjxl(source, 7))])):
            run([args.converter, "--to", extension] + quality + ["-o", work, source])
            ours = work / f"source.{extension}"
            value = measure.decoded_psnr(ours)
            for label, peer in peers:
                report(name, f"{extension} v {label}", ours.stat().st_size, value,
                       size_at(measure, peer, value), ratios)


def hdr(args, scratch, ratios):
    for name in HDR:
        work = scratch / Path(name).stem
        work.mkdir()
        input_file = Path(args.corpus) / name
        run([args.converter, "--hdr", "--to", "png", "-o", work, input_file])
        source = work / (input_file.stem + ".png")
        measure = Measure(args.converter, work, pixels(source, args.converter), 65535.0, 16)
        run([args.converter, "--hdr", "--to", "avif", "--quality", str(args.hdr_quality), "-o", work, input_file])
        ours = work / (input_file.stem + ".avif")
        value = measure.decoded_psnr(ours)
        # Without the PNG's PQ profile, which ours does not carry either.
        peer = Avifenc(source, ["-d", "10", "--cicp", "9/16/9", "--ignore-icc"])
        report(name, "hdr avif", ours.stat().st_size, value, size_at(measure, peer, value), ratios)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--converter", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--quality", type=float, default=0.4)
    parser.add_argument("--hdr-quality", type=float, default=0.9)
    parser.add_argument("--only", choices=("sdr", "hdr"), help="one of the two parts")
    args = parser.parse_args()
    for tool in ("avifenc", "avifdec", "cjxl", "djxl"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (apt-get install libavif-bin libjxl-tools)")
    ratios = {}
    with tempfile.TemporaryDirectory(prefix="vexmora-sizes-") as folder:
        scratch = Path(folder)
        if args.only != "hdr":
            sdr(args, scratch, ratios)
        if args.only != "sdr":
            hdr(args, scratch, ratios)
    for label, values in ratios.items():
        mean = math.exp(sum(math.log(v) for v in values) / len(values))
        print(f"{label:14} size at equal PSNR, ours/peer: geometric mean {mean:5.3f} "
              f"({min(values):5.3f}-{max(values):5.3f}, {len(values)} files)")


if __name__ == "__main__":
    main()
