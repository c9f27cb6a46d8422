#!/usr/bin/env bash
# The command palette in the built program, driven from outside on a private
# headless desktop: a word that only a note written before start holds is found
# by the native full-text search, and Enter opens that note.
#   tests/e2e/palette_search.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mkdir -p "$notes/Archive"
# The newest note opens at start; the word lives only in the body of an older one,
# in a folder, so neither its title nor the open page can be what finds it.
printf '# Today\n\nnothing to see\n' >"$notes/Today.md"
printf '# Old letters\n\nThe word quixotry is written here once.\n' >"$notes/Archive/Letters.md"
touch -d '2024-01-01 12:00' "$notes/Archive/Letters.md"

# Enter opens the active row, so it waits for the search's answer: until the
# note's own text can be copied, Enter is pressed again (with no rows it does nothing).
enter_opens() { # enter_opens TEXT
    xdotool key --clearmodifiers Return
    wait_for 2 copied_holds "$1"
}

seed_onboarded
check "the main window opens" start_app
check "the newest note is open" wait_for 20 editor_shows "nothing to see"
xdotool key --clearmodifiers ctrl+k
xdotool type --delay 40 "quixotry"
check "Enter on the full-text row opens the note that holds the word" wait_for 20 enter_opens "written here once"
import -window root "$shots/20-palette-opened.png"

finish
