#!/usr/bin/env bash
# A very large note in the built program, driven from outside on a private
# headless desktop: a 20 MB note (a log dropped into the library) is the newest,
# so the start would open it; the page names it instead, and the palette opens
# another note at once.
#   tests/e2e/large_note.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mkdir -p "$notes"
# 330,000 short paragraphs, about 20 MB.
awk 'BEGIN { print "# Server log\n"; for (i = 1; i <= 330000; i++) printf "%06d a short line of the log, just as it came in, no more\n\n", i }' \
    >"$notes/Server log.md"
printf '# Plan\n\nfirst step\n' >"$notes/Plan.md"
touch -d '2024-01-01 12:00' "$notes/Plan.md"

# The page's text, copied whole after a click on the page well below the notice and its
# button (a click into the text column as editor_shows makes would land on "Open anyway").
page_holds() {
    eval "$(xdotool getwindowgeometry --shell "$(main_id)")"
    xdotool mousemove $((X + WIDTH / 2 + 60)) $((Y + page_top + 450)) click 1
    copied_holds "$1"
}

seed_onboarded
check "the main window opens" start_app
check "the page names the large note in place of opening it" wait_for 30 page_holds "too large to open on its own"
import -window root "$shots/large-note-notice.png"
xdotool key --clearmodifiers ctrl+k
wait_for 10 main_has_keyboard
xdotool type --delay 40 "Plan"
xdotool key --clearmodifiers Return
check "the palette opens another note within seconds" wait_for 20 editor_shows "first step"
import -window root "$shots/large-note-other-opened.png"

finish
