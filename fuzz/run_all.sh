#!/bin/sh
# Runs every fuzz target briefly over its own corpus and the shared one,
# with memory limits low enough to catch a decoder that allocates what a
# file only claims. A crash's reproducer is kept under the build folder.
# Usage: fuzz/run_all.sh BIN_DIR [SECONDS_EACH]
set -eu
bin=$(cd "$1" && pwd)
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/fuzz/fuzz_options.sh"
artifacts=$bin/../fuzz-artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in "$bin"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  codec=${name#fuzz_}
  mkdir -p "$work/$codec" "$artifacts/$codec"
  echo "== $name for ${seconds}s"
  # shellcheck disable=SC2086
  if ! "$target" -max_total_time="$seconds" $FUZZ_LIMITS -artifact_prefix="$artifacts/$codec/" \
        "$work/$codec" $(fuzz_seeds "$root" "$codec") >"$work/$name.log" 2>&1; then
    tail -40 "$work/$name.log"
    for found in "$artifacts/$codec"/*; do
      [ -f "$found" ] && echo "reproducer kept: $found"
    done
    status=1
  else
    grep -E '^(#[0-9]+ *DONE|Done)' "$work/$name.log" | tail -1 || true
  fi
done
exit $status
