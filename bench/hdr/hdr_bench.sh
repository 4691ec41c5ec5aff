#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
# Runs vexmora-bench-hdr over the corpus' HDR files and blender-data's HDRIs,
# installing blender-data first when it is missing (as root).
set -eu
bench=$1
corpus=$2
hdri=/usr/share/blender/datafiles/studiolights/world
if [ ! -d "$hdri" ]; then
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y blender-data >/dev/null
  else
    echo "blender-data is not installed (apt-get install blender-data); using the corpus alone" >&2
  fi
fi
set -- "$corpus"/hdr/*.jxr "$corpus"/hdr/*.exr
if [ -d "$hdri" ]; then
  for file in "$hdri"/*.exr; do
    # The corpus holds some of them already.
    [ -e "$corpus/hdr/$(basename "$file")" ] || set -- "$@" "$file"
  done
fi
exec "$bench" "$@"
