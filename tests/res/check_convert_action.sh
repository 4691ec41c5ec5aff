#!/bin/bash
# SPDX-License-Identifier: MIT
# Copyright (c) The Vexmora authors
#
# check_convert_action.sh BIN ACTION CORPUS SCRATCH: runs the file managers'
# "Convert to HD Photo" program (ACTION) with the built vexmora-convert of
# BIN on the path and a recording notify-send, and checks the files it made,
# its exit status and what it told the desktop.
set -u
bin=$1 action=$2 corpus=$3 scratch=$4
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
[ -f "$corpus/MANIFEST.tsv" ] || { echo "no shared corpus: skipped"; exit 0; }

rm -rf "$scratch"
mkdir -p "$scratch/notifier"
cat >"$scratch/notifier/notify-send" <<'NOTIFIER'
#!/bin/sh
printf '%s\n' "$@" >"$NOTIFIED"
NOTIFIER
chmod +x "$scratch/notifier/notify-send"
export NOTIFIED=$scratch/notified

# run NAME NOTIFIER STATUS TITLE SAID FILE...: the action on FILE... in a
# fresh folder, expecting exit status STATUS, a notification (or, with
# NOTIFIER "none", standard error) holding TITLE and SAID.
run() {
  local name=$1 notifier=$2 status=$3 title=$4 said=$5
  shift 5
  local work=$scratch/$name
  mkdir -p "$work"
  local files=()
  for file in "$@"; do
    if [ "$file" = junk.tif ]; then printf 'not a TIFF' >"$work/$file"; else cp "$corpus/$file" "$work/"; fi
    files+=("$work/$(basename "$file")")
  done
  rm -f "$NOTIFIED"
  local path=$bin:/usr/bin:/bin
  [ "$notifier" = none ] || path=$scratch/notifier:$path
  PATH=$path "$action" "${files[@]}" 2>"$work/stderr"
  local code=$?
  echo "$name: exit status $code"
  [ $code -eq "$status" ] || fail "$name: exit status $code, not $status"
  local told
  if [ "$notifier" = none ]; then told=$(cat "$work/stderr"); else told=$(cat "$NOTIFIED" 2>/dev/null); fi
  grep -qF "$title" <<<"$told" || fail "$name: '$title' not in: $told"
  grep -qF "$said" <<<"$told" || fail "$name: '$said' not in: $told"
  if [ "$notifier" != none ]; then
    grep -qx -- "--app-name=Vexmora" "$NOTIFIED" || fail "$name: the notification names no Vexmora"
  fi
  echo "$told" | sed 's/^/  /'
}

run converted notifier 0 "Converted to HD Photo" "2 converted, 0 failed" \
  tiff/rgb-3c-8b.tiff bmp/rgb24.bmp
for out in rgb-3c-8b rgb24; do
  [ "$(head -c 3 "$scratch/converted/$out-40.hdp" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 4949bc ] ||
    fail "no HD Photo $out-40.hdp beside its input"
done
run one-failed notifier 1 "Some files were not converted" "junk.tif" tiff/rgb-3c-8b.tiff junk.tif
[ -s "$scratch/one-failed/rgb-3c-8b-40.hdp" ] || fail "the good file was not converted beside the bad one"
run no-notifier none 0 "Converted to HD Photo" "1 converted" bmp/rgb24.bmp
# With nothing to convert the action says so, and fails.
PATH=$scratch/notifier:$bin:/usr/bin:/bin "$action" 2>/dev/null
[ $? -eq 2 ] || fail "no files: not a usage error"

if [ $failures -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "every check passed"
rm -rf "$scratch"
