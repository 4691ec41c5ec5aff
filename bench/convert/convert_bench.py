#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
"""Conversion benchmark: vexmora-convert next to JxrEncApp and JxrDecApp (and
their xargs -P loops for batches) on a 4000 x 12000 photograph mosaic and on
200 photographs of 400 x 400, on two cores (taskset), on eight and on all
of them.

The mosaic is tiled from the corpus' photographs (the HD Photo ones decoded
by vexmora-convert itself), each scaled to bands 400 rows high and every
other copy mirrored; the small photographs are 400 x 400 windows cut from
it. Inputs are uncompressed RGB TIFF, which both tools read. Encodes are
compared at equal PSNR: JxrEncApp's quality is searched for the PSNR that
vexmora-convert reaches on the mosaic. Decodes are compared like with like:
an uncompressed TIFF (--compression none) with JxrDecApp's, and our Deflate
TIFF with JxrDecApp's followed by tiffcp -c zip:2; our Deflate TIFF's size
is set beside ImageMagick's -compress zip TIFF of the same pixels (where
ImageMagick is installed). Each pair is timed best
of --repeat rounds, ours first in one round and the peer's first in the
next; peak memory is the whole process tree's (the decode helpers, and the
peer loops' xargs, included), read from /proc as the run goes.
"""

import argparse
import glob
import json
import math
import os
import shlex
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
from process_tree import run_tree  # noqa: E402

WIDTH, HEIGHT, BAND = 4000, 12000, 400
SMALL, COUNT = 400, 200
PHOTOS = ["jxr/seagull.wdp", "jxr/abydos_bgra32.jxr", "jxr/tissue.jxr",
          "jxr/BF-1scene-nozstack-compressionlossless.jxr", "tiff/quad-tile.jpg.tiff"]

COMMANDS = []  # every command line timed, printed at the end
SIZES = {}  # our Deflate TIFF of the peer's mosaic and ImageMagick's of the same pixels


def quiet(command):
    subprocess.run([str(c) for c in command], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_mosaic(converter, corpus, folder):
    staging = folder / "staging"
    staging.mkdir()
    sources = []
    for name in PHOTOS:
        image = open_photo(converter, corpus, name, staging)
        sources.append(image.resize((image.width * BAND // image.height, BAND), Image.LANCZOS))
    mosaic = Image.new("RGB", (WIDTH, HEIGHT))
    i = 0
    for top in range(0, HEIGHT, BAND):
        x = -(top * 37) % 300
        while x < WIDTH:
            image = sources[i % len(sources)]
            if (i // len(sources)) % 2:
                image = image.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
            mosaic.paste(image, (x, top))
            x += image.width
            i += 1
    shutil.rmtree(staging)
    path = folder / "mosaic.tif"
    mosaic.save(path, compression=None)
    return path, mosaic


def make_small(mosaic, folder):
    folder.mkdir()
    for i in range(COUNT):
        x = (i * 997) % (WIDTH - SMALL)
        y = (i * 1753) % (HEIGHT - SMALL)
        mosaic.crop((x, y, x + SMALL, y + SMALL)).save(folder / f"photo-{i:03d}.tif", compression=None)
    return sorted(folder.glob("*.tif"))


def shown(command):
    """A command line to print, its long list of files cut short."""
    words = [str(c) for c in command]
    files = [i for i, word in enumerate(words) if word.endswith((".tif", ".jxr", ".hdp"))]
    if len(files) > 3:
        return shlex.join(words[:files[0] + 1]) + f" ... ({len(files)} files)"
    return shlex.join(words)


def pinned(command, cpus):
    """command (a list, or a shell line run by sh) on cpus."""
    return ["taskset", "-c", cpus] + (["sh", "-c", command] if isinstance(command, str) else
                                      [str(c) for c in command])


def measured_pair(ours, peer, cpus, repeat):
    """Best wall time and the largest whole-tree peak (MiB) of repeat runs of
    ours and of peer on cpus, taking turns at going first. peer is a list of
    commands run one after the other: their times add up, and the peak is
    the largest of theirs."""
    ours, peer = [pinned(ours, cpus)], [pinned(c, cpus) for c in peer]
    for command in ours + peer:
        COMMANDS.append(shown(command))
    results = {"ours": [math.inf, 0.0], "peer": [math.inf, 0.0]}
    for round_ in range(repeat):
        order = [("ours", ours), ("peer", peer)]
        for name, commands in order if round_ % 2 == 0 else reversed(order):
            elapsed, peak = 0.0, 0
            for command in commands:
                t, m = run_tree(command)
                elapsed, peak = elapsed + t, max(peak, m)
            results[name][0] = min(results[name][0], elapsed)
            results[name][1] = max(results[name][1], peak / 2 ** 20)
    return tuple(results["ours"]), tuple(results["peer"])


def pixels(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)


def psnr(a, b):
    mse = np.mean((a - b) ** 2)
    return 99.0 if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def coded_psnr(source, coded, scratch):
    """PSNR of an HD Photo file against its source, decoded by JxrDecApp."""
    decoded = scratch / "psnr.bmp"
    quiet(["JxrDecApp", "-i", coded, "-o", decoded])
    return psnr(pixels(source), pixels(decoded))


def peer_quality_for(target_db, source, scratch):
    """JxrEncApp's -q whose PSNR on source is nearest target_db (bisection)."""
    low, high, best = 0.05, 0.99, None
    for _ in range(7):
        q = (low + high) / 2
        out = scratch / "search.jxr"
        quiet(["JxrEncApp", "-i", source, "-o", out, "-q", f"{q:.4f}"])
        db = coded_psnr(source, out, scratch)
        if best is None or abs(db - target_db) < abs(best[1] - target_db):
            best = (q, db)
        if db < target_db:
            low = q
        else:
            high = q
    return best


def size_of(paths):
    return sum(Path(p).stat().st_size for p in paths)


def mosaic_rows(conv, args, mosaic_tif, ours_hdp, peer_jxr, peer_q, name, mask, out, rows):
    """The mosaic's decode (the peer's file and ours) and encode on mask."""
    peer_tif, peer_zip = out / "peer.tif", out / "peer-zip.tif"
    decode = ["JxrDecApp", "-i", peer_jxr, "-o", peer_tif]
    (t, m), (pt, pm) = measured_pair(
        [conv, "-j", "1", "-s", "--compression", "none", "--output", out / "ours-none.tif", peer_jxr],
        [decode], mask, args.repeat)
    rows.append((f"HD Photo -> TIFF none vs JxrDecApp, {name}", (t, m, size_of([out / "ours-none.tif"])),
                 (pt, pm, size_of([peer_tif]))))
    (t, m), (pt, pm) = measured_pair([conv, "-j", "1", "-s", "--output", out / "ours.tif", peer_jxr],
                                     [decode], mask, args.repeat)
    rows.append((f"HD Photo -> TIFF Deflate vs JxrDecApp, {name}", (t, m, size_of([out / "ours.tif"])),
                 (pt, pm, size_of([peer_tif]))))
    if shutil.which("convert") and "imagemagick" not in SIZES:
        # The same pixels on every run: measured once (unless ImageMagick's policy refuses them).
        try:
            quiet(["convert", out / "ours-none.tif", "-compress", "zip", out / "imagemagick.tif"])
            SIZES.update(imagemagick=size_of([out / "imagemagick.tif"]), ours=size_of([out / "ours.tif"]))
        except subprocess.CalledProcessError:
            pass
    (zt, zm), (zpt, zpm) = measured_pair(
        [conv, "-j", "1", "-s", "--output", out / "ours.tif", peer_jxr],
        [decode, ["tiffcp", "-c", "zip:2", peer_tif, peer_zip]], mask, args.repeat)
    rows.append((f"  the same vs JxrDecApp + tiffcp -c zip:2, {name}", (zt, zm, size_of([out / "ours.tif"])),
                 (zpt, zpm, size_of([peer_zip]))))
    (t, m), (pt, pm) = measured_pair([conv, "-j", "1", "-s", "--output", out / "ours-own.tif", ours_hdp],
                                     [decode], mask, args.repeat)
    rows.append((f"  a file we wrote, Deflate vs JxrDecApp, {name}", (t, m, size_of([out / "ours-own.tif"])),
                 (pt, pm, size_of([peer_tif]))))
    (t, m), (pt, pm) = measured_pair(
        [conv, "-q", args.quality, "-j", "1", "-s", "--output", out / "ours.hdp", mosaic_tif],
        [["JxrEncApp", "-i", mosaic_tif, "-o", out / "peer.jxr", "-q", f"{peer_q:.4f}"]], mask, args.repeat)
    rows.append((f"TIFF -> HD Photo, mosaic, {name}", (t, m, size_of([out / "ours.hdp"])),
                 (pt, pm, size_of([out / "peer.jxr"]))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = Path(__file__).resolve().parent.parent.parent
    parser.add_argument("--converter", type=Path, default=root / "build" / "bin" / "vexmora-convert")
    parser.add_argument("--corpus", type=Path, default=root.parent / "shared" / "corpus")
    parser.add_argument("--quality", default="0.4", help="vexmora-convert's -q for the encodes")
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--small-only", action="store_true",
                        help="time only the 200 small photographs (the mosaic still sets the peer's quality)")
    args = parser.parse_args()
    for tool in ("JxrEncApp", "JxrDecApp", "taskset"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed (Debian packages libjxr-tools, util-linux)")
    Image.MAX_IMAGE_PIXELS = None
    cpus = sorted(os.sched_getaffinity(0))
    # Two cores, eight where there are more, and all of them.
    counts = sorted({min(2, len(cpus)), min(8, len(cpus)), len(cpus)})
    settings = [(f"{n} cores", n, ",".join(map(str, cpus[:n]))) for n in counts]
    conv = str(args.converter)
    load_at_start = os.getloadavg()[0]

    with tempfile.TemporaryDirectory(prefix="vexmora-bench-convert-") as tmp:
        scratch = Path(tmp)
        mosaic_tif, mosaic = make_mosaic(args.converter, args.corpus, scratch)
        small = make_small(mosaic, scratch / "small")
        del mosaic
        raw_bytes = WIDTH * HEIGHT * 3
        names = scratch / "names.txt"  # the small photographs' names, for the peers' xargs loops
        names.write_text("".join(p.stem + "\n" for p in small))

        # The quality both encoders meet: ours at --quality, the peer's searched.
        ours_hdp = scratch / "ours" / "mosaic.hdp"
        quiet([conv, "-q", args.quality, "-j", "1", "-s", "--output", ours_hdp, mosaic_tif])
        ours_db = coded_psnr(mosaic_tif, ours_hdp, scratch)
        peer_q, peer_db = peer_quality_for(ours_db, mosaic_tif, scratch)
        peer_jxr = scratch / "peer" / "mosaic.jxr"
        peer_jxr.parent.mkdir()
        quiet(["JxrEncApp", "-i", mosaic_tif, "-o", peer_jxr, "-q", f"{peer_q:.4f}"])

        rows = []  # (label, ours (t, peak, size), peer (t, peak, size))
        for name, n, mask in settings:
            out = scratch / f"run-{n}"
            out.mkdir()
            if not args.small_only:
                mosaic_rows(conv, args, mosaic_tif, ours_hdp, peer_jxr, peer_q, name, mask, out, rows)

            for jobs in sorted({1, n}):
                label = "one worker" if jobs == 1 else f"{jobs} workers"
                peer_loop = "a loop" if jobs == 1 else f"xargs -P {jobs}"
                enc, dec = out / f"enc-{jobs}", out / f"dec-{jobs}"
                peer_enc, peer_dec = out / f"peer-enc-{jobs}", out / f"peer-dec-{jobs}"
                for folder in (enc, dec, peer_enc, peer_dec):
                    folder.mkdir()
                (t, m), (pt, pm) = measured_pair(
                    [conv, "-q", args.quality, "-j", str(jobs), "-s", "-o", enc] + small,
                    [f"xargs -a {shlex.quote(str(names))} -P {jobs} -I{{}} JxrEncApp -i {shlex.quote(str(small[0].parent))}"
                     f"/{{}}.tif -o {shlex.quote(str(peer_enc))}/{{}}.jxr -q {peer_q:.4f}"], mask, args.repeat)
                encoded = sorted(enc.glob("*.hdp"))
                rows.append((f"200 photographs, encode, {label} vs {peer_loop}, {name}",
                             (t, m, size_of(encoded)), (pt, pm, size_of(peer_enc.glob("*.jxr")))))
                # Both decoders read the same files, the peer's, and write uncompressed TIFF.
                (t, m), (pt, pm) = measured_pair(
                    [conv, "--to", "tif", "--compression", "none", "-j", str(jobs), "-s", "-o", dec] +
                    sorted(peer_enc.glob("*.jxr")),
                    [f"xargs -a {shlex.quote(str(names))} -P {jobs} -I{{}} JxrDecApp -i {shlex.quote(str(peer_enc))}"
                     f"/{{}}.jxr -o {shlex.quote(str(peer_dec))}/{{}}.tif"], mask, args.repeat)
                rows.append((f"200 photographs, decode none, {label} vs {peer_loop}, {name}",
                             (t, m, size_of(dec.glob("*.tif"))), (pt, pm, size_of(peer_dec.glob("*.tif")))))
            shutil.rmtree(out)


    print("load average (1 min) at the start %.1f, at the end %.1f, on %d cores" %
          (load_at_start, os.getloadavg()[0], os.cpu_count()))
    print(f"{WIDTH} x {HEIGHT} mosaic ({raw_bytes / 1e6:.0f} MB of RGB) and {COUNT} photographs of {SMALL} x {SMALL}")
    print(f"equal PSNR: vexmora-convert -q {args.quality} gives {ours_db:.2f} dB on the mosaic, "
          f"JxrEncApp -q {peer_q:.4f} gives {peer_db:.2f} dB")
    print(f"times best of {args.repeat} rounds, the order reversed every other round; "
          f"peak = the whole process tree's resident set")
    print(f"{'run':58} {'ours s':>7} {'peer s':>7} {'x peer':>7} {'ours MiB':>9} {'peer MiB':>9} {'x peer':>7}"
          f" {'ours MB':>8} {'peer MB':>8} {'x peer':>7}")
    for label, (t, m, s), (pt, pm, ps) in rows:
        print(f"{label:58} {t:7.2f} {pt:7.2f} {t / pt:7.2f} {m:9.1f} {pm:9.1f} {m / pm:7.2f}"
              f" {s / 1e6:8.2f} {ps / 1e6:8.2f} {s / ps:7.2f}")
    if SIZES:
        print(f"HD Photo -> TIFF Deflate: {SIZES['ours'] / 1e6:.2f} MB, {SIZES['ours'] / SIZES['imagemagick']:.3f}"
              f" the size of ImageMagick's -compress zip TIFF of the same pixels, {SIZES['ours'] / raw_bytes:.3f}"
              f" of the raw pixel bytes")
    print("\ncommand lines (file lists shortened):")
    for command in dict.fromkeys(COMMANDS):
        print("  " + (command if len(command) < 400 else command[:300] + " ... " + command[-80:]))


if __name__ == "__main__":
    main()
