#!/usr/bin/env bash
# Quick capture in the built program, driven from outside on a private headless
# desktop whose window manager leaves Alt+Space to the application: a capture
# filed in Inbox, a half thought kept as the draft across a restart, a capture
# saved as a note that opens in the main window.
#   tests/e2e/run.sh PROGRAM SCREENSHOT-FOLDER capture.sh
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

draft="$folder/capture-text.txt"

# file_is PATH TEXT: the file holds exactly TEXT (printf escapes: \n).
file_is() { [ -f "$1" ] && cmp -s "$1" <(printf '%b' "$2"); }
no_file() { [ ! -e "$1" ]; }
# Drawn: its page has put up the card (hints, placeholder), not just an empty frame;
# keys typed before the page has loaded reach no field.
panel_drawn() {
    local colours
    colours="$(import -window "$(panel_id)" png:- 2>/dev/null | identify -format %k - 2>/dev/null)" || return 1
    [ "${colours:-0}" -gt 16 ]
}
show_panel() {
    alt_space_until panel_shown || return 1
    wait_for 10 panel_has_keyboard && wait_for 20 panel_drawn
}
copied_is() { [ "$(copied)" = "$1" ]; }
# A click on the library column of the main window, well away from the panel.
click_main() {
    eval "$(xdotool getwindowgeometry --shell "$(main_id)")"
    xdotool mousemove $((X + 110)) $((Y + HEIGHT - 120)) click 1
}

seed_onboarded
check "the main window opens" start_app

check "Alt+Space shows the panel with the keyboard" show_panel
xdotool type --delay 40 "Buy oat milk"
import -window root "$shots/20-capture-panel.png"
xdotool key Return
check "Return files the capture in Inbox within 5 s" wait_for 5 file_is "$notes/Inbox/Buy oat milk.md" 'Buy oat milk\n'
check "the panel is hidden" wait_for 5 panel_hidden
check "no draft is left" wait_for 5 no_file "$draft"

check "Alt+Space shows the panel again" show_panel
xdotool type --delay 40 "half a thought"
click_main
check "a click into the main window hides the panel" wait_for 10 panel_hidden
check "the draft holds exactly the text" wait_for 5 file_is "$draft" 'half a thought'
stop_app
check "the restarted window opens" start_app
check "Alt+Space shows the panel after the restart" show_panel
check "the panel holds the draft (Ctrl+A Ctrl+C)" wait_for 10 copied_is "half a thought"
xdotool key Escape
check "Escape empties the field and removes the draft" wait_for 5 no_file "$draft"
check "the panel stays after the first Escape" panel_shown
xdotool key Escape
check "a second Escape hides the panel" wait_for 5 panel_hidden

check "Alt+Space shows the panel for a note" show_panel
xdotool type --delay 40 "Plan"
xdotool key shift+Return
xdotool type --delay 40 "first step"
xdotool key ctrl+Return
check "Ctrl+Return saves a note at the top with its heading" wait_for 5 file_is "$notes/Plan.md" '# Plan\n\nfirst step\n'
check "the main window has the keyboard" wait_for 10 main_has_keyboard
check "its editor shows the note" wait_for 20 editor_shows "first step"

# The Captures column, through the palette: the window's right edge, beyond the
# palette's reach, changes once the column is open and settles once it has slid in.
right_edge() {
    eval "$(xdotool getwindowgeometry --shell "$(main_id)")"
    import -window root -crop "240x360+$((X + WIDTH - 250))+$((Y + 80))" rgb:- | md5sum
}
before="$(right_edge)"
xdotool key --clearmodifiers ctrl+k
xdotool type --delay 40 "Show captures"
xdotool key --clearmodifiers Return
# Open and done moving: changed, and the same on two looks in a row.
column_open() {
    local first second
    first="$(right_edge)"
    second="$(right_edge)"
    [ "$first" != "$before" ] && [ "$first" = "$second" ]
}
check "Show captures opens the Captures column" wait_for 10 column_open
import -window root "$shots/21-captures-column.png"
stop_app

finish
