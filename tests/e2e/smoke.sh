#!/usr/bin/env bash
# Runs inside tools/with-display.sh. Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

main_hidden() { ! main_shown; }
panel_floats() {
    local state
    state="$(xprop -id "$(panel_id)" _NET_WM_STATE _NET_WM_WINDOW_TYPE _NET_WM_DESKTOP)"
    # On every desktop: openbox says so with the desktop number "all" rather than a sticky state.
    grep -qE "_NET_WM_STATE_STICKY|_NET_WM_DESKTOP\(CARDINAL\) = 4294967295" <<<"$state" || { echo "not on every desktop: $state"; return 1; }
    for wanted in _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER _NET_WM_WINDOW_TYPE_UTILITY; do
        grep -q "$wanted" <<<"$state" || { echo "missing $wanted in: $state"; return 1; }
    done
}
# Drawn: more colours in the main window than its bare background (text,
# icons, edges), not just a mapped, empty frame.
main_drawn() {
    local colours
    colours="$(import -window "$(main_id)" png:- 2>/dev/null | identify -format %k - 2>/dev/null)" || return 1
    [ "${colours:-0}" -gt 32 ]
}
alive() { kill -0 "$1" 2>/dev/null; }
tray_ready() { xdotool search --onlyvisible --class trayer >/dev/null 2>&1; }

trayer --edge top --align right --widthtype request --height 32 --SetDockType true --expand false >/dev/null 2>&1 &
pids+=($!)
wait_for 20 tray_ready || echo "note: no tray window appeared"

"$app" 2>"$home/stderr" &
app_pid=$!
pids+=("$app_pid")

check "the main window appears" wait_for 30 main_shown
check "standard error starts with the two paths" test "$(head -n 2 "$home/stderr")" = "[quillmere] library: $folder/Notes
[quillmere] settings: $folder/settings.json"
# Setup itself creates nothing (the in-process display test sees that); the
# main page's first workspace_info makes the library and its Inbox.
check "the main page made the library's Inbox" wait_for 30 test -d "$folder/Notes/Inbox"
check "reading the settings wrote no settings file" test ! -e "$folder/settings.json"
check "the main page has drawn" wait_for 30 main_drawn
import -window root "$shots/01-main-window.png"

check "the main window has the keyboard" wait_for 10 main_has_keyboard
check "Alt+Space shows the capture panel" alt_space_until panel_shown
check "the panel has the keyboard" wait_for 10 panel_has_keyboard
check "the panel floats above every window on every desktop, off the task bar" panel_floats
import -window root "$shots/02-capture-panel.png"
check "Alt+Space again hides it" alt_space_until panel_hidden

wmctrl -i -c "$(main_id)"
check "closing the main window hides it" wait_for 10 main_hidden
check "the application lives on" alive "$app_pid"
check "closing saved the main window's geometry" wait_for 10 grep -q '"main"' "$folder/.window-state.json"
"$app" 2>>"$home/second-stderr"
check "a second launch shows the main window again" wait_for 10 main_shown
check "the first instance still runs" alive "$app_pid"

if tray_ready; then
    eval "$(xdotool getwindowgeometry --shell "$(xdotool search --onlyvisible --class trayer | head -n 1)")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
    check "a click on the status-bar item shows the panel" wait_for 10 panel_shown
    import -window root "$shots/03-tray-click.png"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
    check "a second click hides it" wait_for 10 panel_hidden
else
    check "a tray to click" false
fi

start=$(date +%s%N)
kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
# The watchdog's 3 s are checked against a fake clock natively; a loaded machine can stretch the wall time here.
check "SIGTERM ends it with status 0 (got $status after $elapsed_ms ms)" test "$status" -eq 0

finish
