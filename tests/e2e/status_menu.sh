#!/usr/bin/env bash
# The status-bar item as a desktop panel sees it: a stand-in StatusNotifierWatcher
# takes the item, and its menu is read and clicked over the session bus.
#   status_menu.sh PROGRAM SCREENSHOT-FOLDER WATCHER  (inside tools/with-display.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
watcher="$3"

main_hidden() { ! main_shown; }

"$watcher" >"$home/watcher" 2>&1 &
pids+=($!)
watcher_owns() { grep -q '^owner ' "$home/watcher"; }
wait_for 10 watcher_owns || { echo "the stand-in watcher did not get its name"; cat "$home/watcher"; exit 1; }

# The item that registered last: "SENDER OBJECT-PATH".
item() { awk '$1 == "item" { last = $2 " " $3 } END { if (last == "") exit 1; print last }' "$home/watcher"; }
menu_path() {
    local sender path
    read -r sender path <<<"$(item)"
    gdbus call --session --dest "$sender" --object-path "$path" --method org.freedesktop.DBus.Properties.Get \
        org.kde.StatusNotifierItem Menu | grep -oE "'/[^']*'" | tr -d "'"
}
layout() {
    local sender
    sender="$(item | cut -d' ' -f1)"
    gdbus call --session --dest "$sender" --object-path "$(menu_path)" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'
}
# The menu's entries in order, one a line: the label, or "---" for a separator.
entries() {
    layout | grep -oE "'label': <'[^']*'>|'type': <'separator'>" | sed -E "s/^'label': <'(.*)'>$/\1/; s/^'type'.*/---/"
}
entries_are() { [ "$(entries 2>/dev/null | paste -sd '|')" = "$1" ]; }
# The shortcut a panel shows beside the entry with this label, as "Control+Alt+k"; empty for none.
shortcut_of() {
    layout | grep -oE "\{[^{}]*'label': <'$1'>[^{}]*\}" | head -n 1 | grep -oE "'shortcut': <\[\[[^]]*\]\]>" |
        grep -oE "'[^']*'" | tr -d "'" | grep -v '^shortcut$' | paste -sd '+' || true
}
shortcut_is() { [ "$(shortcut_of "$1" 2>/dev/null)" = "$2" ]; }
# Clicks the entry with this label, as a panel does.
click() {
    local sender id
    sender="$(item | cut -d' ' -f1)"
    id="$(layout | grep -oE "\(([0-9]+), \{[^}]*'label': <'$1'>" | head -n 1 | sed -E 's/^\(([0-9]+),.*/\1/')"
    [ -n "$id" ] || { echo "no entry $1"; return 1; }
    gdbus call --session --dest "$sender" --object-path "$(menu_path)" --method com.canonical.dbusmenu.Event -- \
        "$id" clicked '<int32 0>' 0 >/dev/null
}

# openbox keeps Alt+Space for its window menu: a shortcut it leaves free.
mkdir -p "$folder"
printf '{"onboarded": true, "captureHotkey": "Ctrl+Alt+K"}\n' >"$folder/settings.json"
start_app
check "the item registers with the watcher" wait_for 20 item
check "the menu reads New Capture, Open Quillmere, a separator, Quit Quillmere" \
    wait_for 30 entries_are "New Capture|Open Quillmere|---|Quit Quillmere"
echo "layout: $(layout)"
check "New Capture shows the registered shortcut" shortcut_is "New Capture" "Control+Alt+k"

# A shortcut recorded in the settings page: the program re-registers it at once and the menu shows it.
hotkey_saved() { grep -qE '"captureHotkey": *"Ctrl\+Alt\+J"' "$folder/settings.json"; }
eval "$(xdotool getwindowgeometry --shell "$(main_id)")"
xdotool mousemove $((X + 29)) $((Y + 33)) click 1 # the settings button atop the sidebar
# The shortcut field, in the settings page's Capture row (the window's size is the configured one).
shortcut_recorded() {
    xdotool mousemove $((X + WIDTH - 166)) $((Y + 390)) click 1
    xdotool key --clearmodifiers ctrl+alt+j
    wait_for 5 hotkey_saved
}
check "the settings page saves a recorded shortcut" wait_for 60 shortcut_recorded
check "New Capture shows the shortcut just saved" wait_for 20 shortcut_is "New Capture" "Control+Alt+j"
import -window root "$shots/status-menu-shortcut-saved.png" || true
shortcut_shows_panel() {
    xdotool key --clearmodifiers ctrl+alt+j
    wait_for 8 panel_shown && wait_for 10 panel_has_keyboard
}
check "the shortcut just saved shows the capture panel" wait_for 30 shortcut_shows_panel
panel_escaped() {
    xdotool key Escape
    wait_for 5 panel_hidden
}
check "Escape hides the panel again" wait_for 20 panel_escaped

wmctrl -c Quillmere
check "closing hides the main window" wait_for 10 main_hidden
click "Open Quillmere"
check "Open Quillmere shows it again" wait_for 10 main_shown

click "New Capture"
check "New Capture shows the capture panel" wait_for 10 panel_shown
import -window root "$shots/status-menu-capture.png" || true

exits_cleanly() {
    local start end status=0
    start="$(date +%s%N)"
    click "Quit Quillmere"
    wait "$app_pid" || status=$?
    end="$(date +%s%N)"
    echo "quit: status $status after $(((end - start) / 1000000)) ms"
    [ "$status" -eq 0 ]
}
# How soon is the watchdog's business, checked against a fake clock natively; here the time is only printed, since a
# loaded machine can stretch it.
check "Quit Quillmere ends the process with status 0" exits_cleanly
app_pid=""

# The same menu in Chinese when the language is set before start; the default Alt+Space, which openbox holds, is
# not registered and not shown.
printf '{"language": "zh-Hans", "onboarded": true}\n' >"$folder/settings.json"
start_app
check "the Chinese menu" wait_for 30 entries_are "新速记|打开 Quillmere|---|退出 Quillmere"
check "a shortcut that did not register is not shown" shortcut_is "新速记" ""
grep -q 'shortcut Alt+Space not registered' "$home/stderr" || echo "note: Alt+Space registered here; the last check proved less"
stop_app

finish
