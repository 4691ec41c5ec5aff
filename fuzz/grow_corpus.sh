#!/bin/sh
# Fuzzes every target (or those named) in turn with JOBS processes for
# SECONDS each, then merges what grew, minimised and small files only, into
# the target's grown corpus in fuzz/corpus/, which CTest replays. Findings
# stay under the build folder, and are listed at the end.
# Usage: fuzz/grow_corpus.sh BIN_DIR SECONDS JOBS [TARGET...]
set -eu
bin=$(cd "$1" && pwd)
seconds=$2
jobs=$3
shift 3
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/fuzz/fuzz_options.sh"
out=$bin/../fuzz-long
targets=${*:-$(fuzz_targets "$bin")}
status=0
for name in $targets; do
  target=$bin/$name
  kept=$(fuzz_kept "$target")
  grown=$out/$name/grown
  found=$out/$name/findings
  mkdir -p "$grown" "$found" "$kept"
  echo "== $name: ${seconds}s on $jobs processes, log in $out/$name/fuzz.log"
  # shellcheck disable=SC2046,SC2086
  "$target" -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$seconds" -max_len=$FUZZ_MAX_LEN $FUZZ_LIMITS -artifact_prefix="$found/" \
    "$grown" $(fuzz_seeds "$target") >"$out/$name/fuzz.log" 2>&1 || true
  grep -E '^#[0-9]+' "$out/$name/fuzz.log" | tail -1 || true
  # Only what adds coverage to the kept corpus goes in, at most FUZZ_MAX_LEN bytes each.
  find "$grown" -type f -size +"$FUZZ_MAX_LEN"c -delete
  # shellcheck disable=SC2086
  "$target" -merge=1 -max_len=$FUZZ_MAX_LEN $FUZZ_LIMITS "$kept" "$grown" \
    >"$out/$name/merge.log" 2>&1 || { tail -5 "$out/$name/merge.log"; status=1; }
  echo "   corpus: $(ls "$kept" | wc -l) files"
  # A library crash a helper contains in the product is counted, not a finding of ours.
  if [ -n "$(fuzz_flags "$target")" ]; then
    echo "   contained library crashes: $(find "$found" -type f | wc -l)"
    continue
  fi
  for f in "$found"/*; do
    [ -f "$f" ] && { echo "   finding: $f"; status=1; }
  done
done
exit $status
