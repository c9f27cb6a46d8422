#!/usr/bin/env bash
# The application menu and the window's lifecycle in the built program, driven
# from outside: the first start's tour, the menu bar from the keyboard (F10,
# arrows, Enter), and a close that hides the window and leaves no blank note.
#   tests/e2e/menu.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mkdir -p "$notes"
printf '# Old\n\nkept\n' >"$notes/Old.md"
main_hidden() { ! main_shown; }
onboarded() { grep -qE '"onboarded": *true' "$folder/settings.json" 2>/dev/null; }
# Escape closes the tour; one pressed before the page listens is lost, so it is pressed again until the file says so.
escape_closes_tour() {
    xdotool key Escape
    wait_for 3 onboarded
}

check "the first start has no settings file" test ! -e "$folder/settings.json"
check "the main window opens" start_app
import -window root "$shots/menu-10-tour.png" || true
check "Escape closes the tour and the file holds onboarded" wait_for 30 escape_closes_tour

# F10 opens the first submenu; Right moves to File, Down to its first item, New Note.
xdotool key F10
sleep 0.3
xdotool key Right
sleep 0.3
xdotool key Down
sleep 0.2
import -window root "$shots/menu-20-file.png" || true
xdotool key Return
check "File → New Note creates Untitled.md" wait_for 10 test -e "$notes/Untitled.md"

wmctrl -i -c "$(main_id)"
check "closing the window hides it" wait_for 10 main_hidden
check "the brand-new blank note is gone" wait_for 10 test ! -e "$notes/Untitled.md"
check "the other note stays" test -e "$notes/Old.md"
check "the application lives on" kill -0 "$app_pid"
finish
