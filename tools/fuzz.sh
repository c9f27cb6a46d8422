#!/usr/bin/env bash
# Runs the dispatch fuzzer: tools/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/${1:-build-fuzz}"
seconds="${2:-60}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The committed seeds stay read-only; new finds go to a scratch corpus.
"$dir/tests/fuzz/fuzz_dispatch" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$dir/" "$work" "$root/tests/fuzz/corpus/dispatch" 2>&1 | tail -n 20
