#!/usr/bin/env bash
# The built program from outside, on a private headless desktop whose window
# manager leaves Alt+Space to the application:
#   tests/e2e/run.sh PROGRAM SCREENSHOT-FOLDER [SCRIPT]   (SCRIPT: smoke.sh unless named)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rc="$(mktemp --suffix=.xml)"
trap 'rm -f "$rc"' EXIT
# openbox's own configuration without its Alt+Space binding (the window menu).
sed '/<keybind key="A-space">/,/<\/keybind>/d' /etc/xdg/openbox/rc.xml >"$rc"
QM_OPENBOX_RC="$rc" bash "$here/../../tools/with-display.sh" bash "$here/${3:-smoke.sh}" "$1" "$2"
