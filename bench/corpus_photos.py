# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
"""The shared corpus's photographs as Pillow images, for the benchmarks that
build their test images from them."""

import subprocess
from pathlib import Path

from PIL import Image


def open_photo(converter, corpus, name, staging):
    """The corpus file name as an RGB image. Pillow reads no HD Photo, so
    those are decoded by our own converter into staging first."""
    path = Path(corpus) / name
    if path.suffix in (".wdp", ".jxr"):
        subprocess.run([str(converter), "-q", "1", "--lossless", "--to", "tif", "-o", str(staging), str(path)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        path = Path(staging) / (path.stem + ".tif")
    return Image.open(path).convert("RGB")
