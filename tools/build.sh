#!/usr/bin/env bash
# Configures and builds one build tree: tools/build.sh [DIR [extra cmake args...]]
# QM_BUILD_TARGET names the targets to build instead of all (separated by spaces).
# Compiles through ccache when it is installed: paths below the checkout are
# hashed relative to it, so a clone in another folder (CI's) reuses what a
# developer's tree on the same machine compiled.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-build}"
shift || true
jobs="$(nproc)"
launcher=()
if command -v ccache >/dev/null; then
    # The tree remembers the launcher, so a later `cmake --build` hashes the same way.
    ccache_run="env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G};ccache"
    launcher=("-DCMAKE_C_COMPILER_LAUNCHER=$ccache_run" "-DCMAKE_CXX_COMPILER_LAUNCHER=$ccache_run")
fi
cmake -S "$root" -B "$root/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$root/$dir" -j "$jobs" ${QM_BUILD_TARGET:+--target $QM_BUILD_TARGET}
