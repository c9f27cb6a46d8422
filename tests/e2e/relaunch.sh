#!/usr/bin/env bash
# The relaunch after an update, from outside, with the installed program: a
# program folder made by `cmake --install`, an instance A started from it,
# then the instance an update's relaunch starts (B, --relaunched-from=A).
# B must wait for A: until A ends it shows nothing and A keeps the bus name
# and Alt+Space; then B's window appears and Alt+Space shows B's panel.
#   QM_BUILD_DIR=BUILD tests/e2e/run.sh PROGRAM SCREENSHOT-FOLDER relaunch.sh
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

: "${QM_BUILD_DIR:?QM_BUILD_DIR names the build folder to install from}"
bundle="$home/programs/Quillmere"
cmake --install "$QM_BUILD_DIR" --prefix "$bundle" >"$home/install.log" 2>&1 || { cat "$home/install.log"; exit 1; }

# The visible windows of one process, as "id width height" lines.
windows_of() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        echo "$id $WIDTH $HEIGHT"
    done
}
main_of() { windows_of "$1" | awk '$2 >= 760 { print $1; found = 1; exit } END { exit !found }'; }
panel_of() { windows_of "$1" | awk '$2 == 560 && $3 >= 64 && $3 <= 400 { print $1; found = 1; exit } END { exit !found }'; }
no_windows_of() { [ -z "$(xdotool search --pid "$1" 2>/dev/null)" ]; }
panel_hidden_of() { ! panel_of "$1" >/dev/null; }
has_keyboard() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(main_of "$1")" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }
# In its wait for the old pid: it holds a pidfd, which it opens for that wait only.
waiting_for_old() { find "/proc/$1/fd" -lname 'anon_inode:\[pidfd\]' 2>/dev/null | grep -q .; }
# Alt+Space toggles the panel of the instance that holds the key.
has_panel() { panel_of "$1" >/dev/null; }
panel_by_key() { alt_space_until has_panel "$1"; }
# Drawn: its page has put up the card, not just an empty frame.
panel_drawn_of() {
    local colours
    colours="$(import -window "$(panel_of "$1")" png:- 2>/dev/null | identify -format %k - 2>/dev/null)" || return 1
    [ "${colours:-0}" -gt 16 ]
}
hide_panel() { alt_space_until panel_hidden_of "$1"; }

"$bundle/bin/quillmere" 2>>"$home/stderr" &
a=$!
pids+=("$a")
check "A's main window opens" wait_for 30 main_of "$a"
check "A has the keyboard" wait_for 10 has_keyboard "$a"
check "Alt+Space shows A's panel" panel_by_key "$a"
check "Alt+Space hides A's panel" hide_panel "$a"

"$bundle/bin/quillmere" "--relaunched-from=$a" 2>>"$home/stderr" &
b=$!
pids+=("$b")
check "B waits for A" wait_for 10 waiting_for_old "$b"
check "while A runs, Alt+Space still shows A's panel" panel_by_key "$a"
import -window root "$shots/relaunch-10-before.png" || true
check "B shows nothing while A runs" no_windows_of "$b"
check "B is still there, waiting" kill -0 "$b"
check "Alt+Space hides A's panel again" hide_panel "$a"

kill -TERM "$a" || true
check "A ends on SIGTERM" wait_for 15 ended "$a"
check "B's main window appears once A has ended" wait_for 30 main_of "$b"
check "B has the keyboard" wait_for 10 has_keyboard "$b"
check "Alt+Space shows B's panel" panel_by_key "$b"
check "B's panel draws its page" wait_for 20 panel_drawn_of "$b"
import -window root "$shots/relaunch-20-after.png" || true
finish
