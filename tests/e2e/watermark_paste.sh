#!/usr/bin/env bash
# A watermark pasted with a line break, in the built program: WebKitGTK turns a pasted line feed into a space
# before the field's own filter, so the field reads the clipboard's text itself; "a", line feed, "b" is stored "ab".
#   tests/e2e/watermark_paste.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mkdir -p "$notes"
printf '# Trip\n\nalong the river\n' >"$notes/Trip.md"
stored() { grep -qE "\"exportWatermark\": *\"$1\"" "$folder/settings.json" 2>/dev/null; }
seed_onboarded
check "the main window opens" start_app
check "the note page is shown" wait_for 60 editor_shows "along the river"
xdotool key --clearmodifiers ctrl+comma

# "a", line feed, "b" on the clipboard from another program. A copy the program was still
# making from the note (the checks above copy it) can take the clipboard back afterwards:
# each try offers the text again until the clipboard holds it.
holds_line_break() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = $'a\nb' ]; }
offer_line_break() {
    holds_line_break && return
    printf 'a\nb' | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
    pids+=("$!")
    wait_for 5 holds_line_break
}
# The watermark field, at the end of the settings page's Export row (the window's size is the configured one).
eval "$(xdotool getwindowgeometry --shell "$(main_id)")"
field_clicked_and_pasted() {
    offer_line_break || return 1
    xdotool mousemove $((X + WIDTH - 194)) $((Y + 632)) click 1
    xdotool key --clearmodifiers ctrl+a ctrl+v Return
    wait_for 5 stored "ab"
}
check "a pasted line break is dropped, not turned into a space" wait_for 60 field_clicked_and_pasted
stored "a b" && echo "stored with a space"
import -window root "$shots/watermark-paste.png" || true
stop_app
finish
