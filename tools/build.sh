#!/usr/bin/env bash
# Configures and builds one build tree: tools/build.sh [DIR [extra cmake args...]]
# QM_BUILD_TARGET names the targets to build instead of all (separated by spaces).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-build}"
shift || true
jobs="$(nproc)"
cmake -S "$root" -B "$root/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$root/$dir" -j "$jobs" ${QM_BUILD_TARGET:+--target $QM_BUILD_TARGET}
