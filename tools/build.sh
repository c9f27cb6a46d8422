#!/usr/bin/env bash
# Configures and builds one build tree: tools/build.sh [DIR [extra cmake args...]]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-build}"
shift || true
jobs="$(nproc)"
# The program packages the pages: build them once when they are missing.
if [ ! -f "$root/web/dist/index.html" ] && [ -x "$root/tools/build-web.sh" ]; then
    bash "$root/tools/build-web.sh"
fi
cmake -S "$root" -B "$root/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$root/$dir" -j "$jobs"
