#!/usr/bin/env bash
# Key to glyph in the program against a bare WebKitGTK page: bash bench/typing/run.sh [CASE...]
# Builds the tree and the bare editor's page script, makes the 10,000-note library with the search benchmark's
# generator (the same folder as bench/library-open, reused while its `complete`
# marker is there) and runs typing_bench on a private headless display.
# See README.md beside this script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../search/library.sh
source "$root/bench/search/library.sh"
build="$root/build"
seed=20240611
notes=10000

if [ "${QM_DISPLAY_READY:-}" != 1 ]; then
    QM_BUILD_TARGET="${QM_BUILD_TARGET:-typing_bench search_make_library}" bash "$root/tools/build.sh" build >/dev/null
    # The bare editor's page script: the editor library and the program's schema, nothing else.
    # shellcheck source=../../tools/node-env.sh
    source "$root/tools/node-env.sh"
    (cd "$root/web" && NODE_PATH="$root/web/node_modules" npx esbuild "$root/bench/typing/bare-editor.ts" --bundle \
        --format=iife --target=safari16 --minify --log-level=warning --outfile="$build/bench/typing/bare-editor.js")
    exec bash "$root/tools/with-display.sh" bash "${BASH_SOURCE[0]}" "$@"
fi

lib="$(bench_library "$build" "$seed" "$notes")"
echo "machine: $(nproc) cores for this run, WebKitGTK $(pkg-config --modversion webkit2gtk-4.1), commit $(git -C "$root" rev-parse --short HEAD)"
exec "$build/bench/typing/typing_bench" "$lib/Notes" "$@"
