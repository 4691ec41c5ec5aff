#!/bin/sh
# Runs every fuzz target briefly over the shared corpus.
# Usage: fuzz/run_all.sh BIN_DIR [SECONDS_EACH]
set -eu
bin=$1
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$root/../shared/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in "$bin"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  codec=${name#fuzz_}
  mkdir -p "$work/$codec"
  seeds=""
  for d in "$corpus/$codec" "$corpus/bad" "$corpus/other"; do
    [ -d "$d" ] && seeds="$seeds $d"
  done
  echo "== $name for ${seconds}s"
  # shellcheck disable=SC2086
  if ! "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
        -artifact_prefix="$work/" "$work/$codec" $seeds >"$work/$name.log" 2>&1; then
    tail -40 "$work/$name.log"
    status=1
  else
    grep -E '^(#[0-9]+ *DONE|Done)' "$work/$name.log" | tail -1 || true
  fi
done
exit $status
