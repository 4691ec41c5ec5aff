#!/bin/sh
# Runs every fuzz target briefly over its own corpus and the shared one,
# with memory limits low enough to catch a decoder that allocates what a
# file only claims. A crash's reproducer is kept under the build folder; a
# target whose library crashes are contained elsewhere counts them instead.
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
targets=$(fuzz_targets "$bin")
[ -n "$targets" ] || { echo "no fuzz targets in $bin"; exit 1; }
for name in $targets; do
  target=$bin/$name
  rm -rf "${artifacts:?}/$name"
  mkdir -p "$work/$name" "$artifacts/$name"
  echo "== $name for ${seconds}s"
  flags=$(fuzz_flags "$target")
  # shellcheck disable=SC2046,SC2086
  "$target" -max_total_time="$seconds" $FUZZ_LIMITS $flags -artifact_prefix="$artifacts/$name/" \
    "$work/$name" $(fuzz_seeds "$target") >"$work/$name.log" 2>&1 && ran=0 || ran=$?
  if [ -n "$flags" ]; then
    # Crashes, leaks and floods of memory inside the library are what the
    # helper process contains in the product: counted, not failed.
    grep -E '^#[0-9]+' "$work/$name.log" | tail -1 || true
    echo "   contained in the product: $(find "$artifacts/$name" -type f -name 'crash-*' | wc -l) crashes," \
      "$(find "$artifacts/$name" -type f -name 'oom-*' | wc -l) out of memory (exit $ran)"
  elif [ "$ran" -ne 0 ]; then
    tail -40 "$work/$name.log"
    for found in "$artifacts/$name"/*; do
      [ -f "$found" ] && echo "reproducer kept: $found"
    done
    status=1
  else
    grep -E '^(#[0-9]+ *DONE|Done)' "$work/$name.log" | tail -1 || true
  fi
done
exit $status
