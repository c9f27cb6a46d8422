#!/usr/bin/env bash
# Sets everything up, builds the pages and the program, and starts the
# application. Without a display it runs on a private headless desktop (an X
# server, a session bus and a window manager, see tools/with-display.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# Only what the program needs to run and to be built; the test packages and
# suites are tools/test.sh's. The build brings the pages up to date.
echo "[start] set-up: the Debian packages to run and build the program, and Node"
bash tools/setup.sh runtime build
echo "[start] build: the pages and the program"
# A tree that tools/test.sh configured keeps its tests; only the program and
# what it reads beside it (the notices) are built.
if grep -qx 'QM_TESTS:BOOL=ON' build/CMakeCache.txt 2>/dev/null; then
    QM_BUILD_TARGET="quillmere quillmere_notices" bash tools/build.sh build
else
    bash tools/build.sh build -DQM_TESTS=OFF
fi
app="$root/build/app/quillmere"
echo "[start] run: $app"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "quillmere: no display; starting on a headless one (Xvfb, openbox, a session bus)"
    exec bash tools/with-display.sh "$app" "$@"
fi
exec "$app" "$@"
