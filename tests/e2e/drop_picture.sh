#!/usr/bin/env bash
# Pictures dropped from a file manager in the built program, driven from outside on a private
# headless desktop: another program offers the file:// addresses of two PNGs with a text file
# between them as "text/uri-list", the pointer carries them onto the note's paragraph, and both
# pictures land in the note's "assets" folder and in the note as picture lines, in the dropped
# order; the text file is neither stored nor written in (WebKitGTK names only the first file to
# the page and lets it read none: the host records the whole drop and reads the files).
#   tests/e2e/drop_picture.sh PROGRAM SCREENSHOT-FOLDER DRAG-SOURCE   (inside tools/with-display.sh)
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
drag_source="$3"

mkdir -p "$notes" "$home/Pictures"
printf '# A\n\nSome words to drop a picture into.\n' >"$notes/A.md"
convert -size 120x120 xc:'#00A000' "$home/Pictures/drag.png"
printf 'not a picture\n' >"$home/Pictures/notes.txt"
convert -size 120x120 xc:'#0000C0' "$home/Pictures/drag2.png"

source_id() { xdotool search --onlyvisible --name '^drag-source$' 2>/dev/null | head -1; }
source_shown() { [ -n "$(source_id)" ]; }
dropped() {
    [ -f "$notes/assets/drag.png" ] && [ -f "$notes/assets/drag2.png" ] \
        && grep -qF '![](assets/drag.png)![](assets/drag2.png)' "$notes/A.md"
}
stored_same() {
    cmp -s "$home/Pictures/drag.png" "$notes/assets/drag.png" && cmp -s "$home/Pictures/drag2.png" "$notes/assets/drag2.png"
}

seed_onboarded
check "the main window opens on A.md" start_app
"$drag_source" "file://$home/Pictures/drag.png" "file://$home/Pictures/notes.txt" "file://$home/Pictures/drag2.png" \
    2>>"$home/stderr" &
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
check "both dropped PNGs are stored in assets/ and their picture lines are in the note, in order" drop_lands
check "the stored pictures are the dropped files, byte for byte" stored_same
check "the note never got an address or the text file" bash -c '! grep -qE "file://|notes\.txt" "$1"' _ "$notes/A.md"
check "the text file was not stored" bash -c '[ "$(ls "$1")" = "$(printf "drag.png\ndrag2.png")" ]' _ "$notes/assets"
import -window root "$shots/30-dropped-picture.png" || true
stop_app

finish
