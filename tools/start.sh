#!/usr/bin/env bash
# Sets everything up, builds the pages and the program, and starts the
# application. Without a display it runs on a private headless desktop (an X
# server, a session bus and a window manager, see tools/with-display.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup.sh
bash tools/build-web.sh
bash tools/build.sh build
app="$root/build/app/quillmere"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "quillmere: no display; starting on a headless one (Xvfb, openbox, a session bus)"
    exec bash tools/with-display.sh "$app" "$@"
fi
exec "$app" "$@"
