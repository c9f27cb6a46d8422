#!/usr/bin/env bash
# A picture dropped from a file manager in the built program, driven from outside on a private
# headless desktop: another program offers a PNG's file:// address as "text/uri-list", the pointer
# carries it onto the note's paragraph, and the picture lands in the note's "assets" folder and in
# the note as a picture line, never as the address's text (WebKitGTK names such a file to the page
# without letting it read it: the host reads it).
#   tests/e2e/drop_picture.sh PROGRAM SCREENSHOT-FOLDER DRAG-SOURCE   (inside tools/with-display.sh)
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
drag_source="$3"

mkdir -p "$notes" "$home/Pictures"
printf '# A\n\nSome words to drop a picture into.\n' >"$notes/A.md"
convert -size 120x120 xc:'#00A000' "$home/Pictures/drag.png"

source_id() { xdotool search --onlyvisible --name '^drag-source$' 2>/dev/null | head -1; }
source_shown() { [ -n "$(source_id)" ]; }
dropped() { [ -f "$notes/assets/drag.png" ] && grep -qF '![](assets/drag.png)' "$notes/A.md"; }
stored_same() { cmp -s "$home/Pictures/drag.png" "$notes/assets/drag.png"; }

seed_onboarded
check "the main window opens on A.md" start_app
"$drag_source" "file://$home/Pictures/drag.png" 2>>"$home/stderr" &
pids+=("$!")
check "the drag source is on screen" wait_for 30 source_shown
# Below the sidebar's top, clear of the note's text column.
xdotool windowmove "$(source_id)" 0 520
placed() { eval "$(xdotool getwindowgeometry --shell "$(source_id)")"; [ "$X" -lt 100 ] && [ "$Y" -ge 400 ]; }
check "the drag source sits beside the note's text" wait_for 30 placed

# Press on the source, move in steps (a drag starts only after the pointer has moved a few pixels,
# and the target learns of it from motion), release over the paragraph. On a loaded machine the
# window manager can swallow the first gesture: the drag is tried again while nothing arrived.
drag_once() {
    eval "$(xdotool getwindowgeometry --shell "$(source_id)")"
    local from_x=$((X + WIDTH / 2)) from_y=$((Y + HEIGHT / 2))
    eval "$(xdotool getwindowgeometry --shell "$(main_id)")"
    local to_x=$((X + WIDTH / 2 + 60)) to_y=$((Y + page_top + 150)) step
    xdotool mousemove "$from_x" "$from_y"
    sleep 0.2
    xdotool mousedown 1
    for step in 1 2 3 4 5 6 7 8 9 10 11 12; do
        xdotool mousemove $((from_x + (to_x - from_x) * step / 12)) $((from_y + (to_y - from_y) * step / 12))
        sleep 0.1
    done
    xdotool mousemove $((to_x + 2)) $((to_y + 1))
    sleep 0.3
    xdotool mouseup 1
}
drop_lands() {
    local attempt
    for attempt in 1 2 3; do
        drag_once
        wait_for 40 dropped && return 0
    done
    return 1
}
check "the dropped PNG is stored as assets/drag.png and its picture line is in the note" drop_lands
check "the stored picture is the dropped file, byte for byte" stored_same
check "the note never got the file's address as text" bash -c '! grep -qF "file://" "$1"' _ "$notes/A.md"
import -window root "$shots/30-dropped-picture.png" || true
stop_app

finish
