#!/bin/sh
# Fuzzes every target (or those named) in turn with JOBS processes for
# SECONDS each, then merges what grew, minimised and small files only, into
# fuzz/corpus/<codec>/, which CTest replays. Findings stay under the build
# folder, and are listed at the end.
# Usage: fuzz/grow_corpus.sh BIN_DIR SECONDS JOBS [TARGET...]
set -eu
bin=$(cd "$1" && pwd)
seconds=$2
jobs=$3
shift 3
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/fuzz/fuzz_options.sh"
out=$bin/../fuzz-long
targets=${*:-$(cd "$bin" && ls -d fuzz_*)}
status=0
for name in $targets; do
  codec=${name#fuzz_}
  grown=$out/$codec/grown
  found=$out/$codec/findings
  mkdir -p "$grown" "$found" "$root/fuzz/corpus/$codec"
  echo "== $name: ${seconds}s on $jobs processes, log in $out/$codec/fuzz.log"
  # shellcheck disable=SC2086
  "$bin/$name" -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$seconds" -max_len=$FUZZ_MAX_LEN $FUZZ_LIMITS -artifact_prefix="$found/" \
    "$grown" $(fuzz_seeds "$root" "$codec") >"$out/$codec/fuzz.log" 2>&1 || true
  grep -E '^#[0-9]+' "$out/$codec/fuzz.log" | tail -1 || true
  # Only what adds coverage to the kept corpus goes in, at most FUZZ_MAX_LEN bytes each.
  find "$grown" -type f -size +"$FUZZ_MAX_LEN"c -delete
  # shellcheck disable=SC2086
  "$bin/$name" -merge=1 -max_len=$FUZZ_MAX_LEN $FUZZ_LIMITS "$root/fuzz/corpus/$codec" "$grown" \
    >"$out/$codec/merge.log" 2>&1 || { tail -5 "$out/$codec/merge.log"; status=1; }
  echo "   corpus: $(ls "$root/fuzz/corpus/$codec" | wc -l) files"
  for f in "$found"/*; do
    [ -f "$f" ] && { echo "   finding: $f"; status=1; }
  done
done
exit $status
