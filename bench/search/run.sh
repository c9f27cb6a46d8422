#!/usr/bin/env bash
# Search benchmark: bash bench/search/run.sh [NOTES]   (default 10000)
# Builds the tree, makes the library once per seed and size in the temporary
# folder (reused afterwards), then times our search against ripgrep and
# treeList against find + head. See README.md beside this script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
notes="${1:-10000}"
seed=20240611
build="$root/build"

command -v rg >/dev/null || { echo "ripgrep is missing: tools/setup.sh installs it" >&2; exit 1; }

bash "$root/tools/build.sh" build >/dev/null

lib="${TMPDIR:-/tmp}/quillmere-bench-search-$seed-$notes"
if [ ! -f "$lib/complete" ]; then
    rm -rf "$lib"
    mkdir -p "$lib"
    "$build/bench/search/search_make_library" "$lib/Notes" "$notes" "$seed"
    touch "$lib/complete"
fi

"$build/bench/search/search_bench" --qm-op "$build/tools/qm-op/qm-op" --root "$lib/Notes" --runs 20
