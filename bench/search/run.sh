#!/usr/bin/env bash
# Search benchmark: bash bench/search/run.sh [NOTES...]   (default: 10000 100000)
# Builds the tree, makes the library once per seed and size in the temporary
# folder (reused afterwards), then times our search against ripgrep and
# treeList against find + head, and weighs treeList's peak memory against its
# answer. See README.md beside this script.
#
# QM_BENCH_RUNS   runs per figure (default 20)
# QM_BENCH_CPUS   CPUs both sides are pinned to, as taskset takes them
#                 (default: every CPU online)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../search/library.sh
source "$root/bench/search/library.sh"
seed=20240611
build="$root/build"
runs="${QM_BENCH_RUNS:-20}"
cpus="${QM_BENCH_CPUS:-0-$(($(nproc) - 1))}"
[ $# -gt 0 ] || set -- 10000 100000

command -v rg >/dev/null || { echo "ripgrep is missing: tools/setup.sh installs it" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset is missing (util-linux)" >&2; exit 1; }

bash "$root/tools/build.sh" build >/dev/null

for notes in "$@"; do
    lib="$(bench_library "$build" "$seed" "$notes")"
    echo "== $notes notes, pinned to CPUs $cpus"
    # The harness and everything it starts, ours and the peers, share one CPU set.
    taskset -c "$cpus" "$build/bench/search/search_bench" --qm-op "$build/tools/qm-op/qm-op" --root "$lib/Notes" --runs "$runs"
    echo
done
