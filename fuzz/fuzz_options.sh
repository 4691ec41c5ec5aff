# Shared by run_all.sh and grow_corpus.sh (sourced, not run).
# Limits every run uses: a bomb shows as a finding, not as a slow machine.
FUZZ_LIMITS="-rss_limit_mb=512 -malloc_limit_mb=256 -timeout=20"
# AddressSanitizer's quarantine of freed memory (256 MB by default) would
# count against the RSS limit as if the decoder held it.
export ASAN_OPTIONS="quarantine_size_mb=32:allocator_release_to_os_interval_ms=500${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# Inputs kept in the tree stay small.
FUZZ_MAX_LEN=16384

# The targets built in BIN_DIR, each with the folders the build listed for it.
fuzz_targets() {
  for target in "$1"/fuzz_*; do
    [ -x "$target" ] && [ -f "$target.seeds" ] && basename "$target"
  done
  return 0
}

# A target's folders that exist, its grown corpus first.
fuzz_seeds() {
  while read -r d; do
    [ -d "$d" ] && printf '%s ' "$d"
  done <"$1.seeds"
  return 0
}

# The grown corpus a target merges into (the first of its folders).
fuzz_kept() { head -1 "$1.seeds"; }

# Flags a target's runs add: a library crash that a helper contains in the
# product is counted and the run goes on.
fuzz_flags() {
  [ -f "$1.options" ] && cat "$1.options"
  return 0
}
