# Shared by run_all.sh and grow_corpus.sh (sourced, not run).
# Limits every run uses: a bomb shows as a finding, not as a slow machine.
FUZZ_LIMITS="-rss_limit_mb=512 -malloc_limit_mb=256 -timeout=20"
# AddressSanitizer's quarantine of freed memory (256 MB by default) would
# count against the RSS limit as if the decoder held it.
export ASAN_OPTIONS="quarantine_size_mb=32:allocator_release_to_os_interval_ms=500${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# Inputs kept in the tree stay small.
FUZZ_MAX_LEN=16384

# The folders a target starts from: its grown corpus, then the shared one.
fuzz_seeds() {
  for d in "$1/fuzz/corpus/$2" "$1/../shared/corpus/$2" "$1/../shared/corpus/bad" \
           "$1/../shared/corpus/other"; do
    [ -d "$d" ] && printf '%s ' "$d"
  done
  return 0
}
