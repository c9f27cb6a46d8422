#!/usr/bin/env bash
# Sets everything up, builds and starts the application (under Xvfb when there is no display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup.sh
if [ -x tools/build-web.sh ]; then bash tools/build-web.sh; fi
bash tools/build.sh build
app="$root/build/app/quillmere"
if [ ! -x "$app" ]; then
    echo "quillmere: the workspace library and build/tools/qm-op/qm-op are built; the desktop host is not part of this build yet."
    exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a "$app" "$@"
fi
exec "$app" "$@"
