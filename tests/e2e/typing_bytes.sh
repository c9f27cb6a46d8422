#!/usr/bin/env bash
# Typing in the built program saves only what was typed: at the end of the second line
# of a hard-wrapped note (the soft line breaks stay line feeds), at the end of a note
# whose last block is a reference definition still in use (the definition stays), and on
# an HTML block the arrow key selected (the block stays, the text goes before it).
#   tests/e2e/typing_bytes.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

save_limit="${QM_E2E_SAVE_SECONDS:-30}"
mkdir -p "$notes"
file_is() { [ "$(cat "$notes/$1"; printf .)" = "$(printf "$2"; printf .)" ]; }

# A hard-wrapped paragraph: end of its second line, reached from the end of the note.
printf '# Wrapped\n\nline one\nline two\nline three is longest\n' >"$notes/Wrapped.md"
seed_onboarded
check "the main window opens on Wrapped.md" start_app
check "the editor shows the note" wait_for 20 editor_shows "line three"
xdotool key --clearmodifiers ctrl+End Up End
xdotool type --delay 40 " X"
check "Wrapped.md gains exactly the typed bytes" \
    wait_for "$save_limit" file_is Wrapped.md '# Wrapped\n\nline one\nline two X\nline three is longest\n'
import -window root "$shots/20-typed-wrapped.png"
stop_app

# A note whose last block is a reference definition: Ctrl+End leaves the caret on the
# definition, and a typed key goes into a new paragraph after it.
rm -f "$notes/Wrapped.md"
printf '# Refs\n\nSee [x][y] here.\n\n[y]: https://example.org\n' >"$notes/Refs.md"
check "the main window opens on Refs.md" start_app
check "the editor shows the note" wait_for 20 editor_shows "See x here."
xdotool key --clearmodifiers ctrl+End
xdotool type --delay 40 "X"
check "Refs.md keeps its definition and gains the typed text" \
    wait_for "$save_limit" file_is Refs.md '# Refs\n\nSee [x][y] here.\n\n[y]: https://example.org\n\nX\n'
import -window root "$shots/21-typed-refs.png"
stop_app

# ArrowUp from the line below selects an HTML block; the key typed then goes into a new
# paragraph before it. (The block sits below where the checks click, so their clicks
# never open its source.)
rm -f "$notes/Refs.md"
printf '# Html\n\none\n\ntwo\n\nthree\n\nfour\n\n<!-- note -->\n\nlast\n' >"$notes/Html.md"
check "the main window opens on Html.md" start_app
check "the editor shows the note" wait_for 20 editor_shows "last"
xdotool key --clearmodifiers ctrl+End Up
xdotool type --delay 40 "X"
check "Html.md keeps its HTML block and gains the typed text before it" \
    wait_for "$save_limit" file_is Html.md '# Html\n\none\n\ntwo\n\nthree\n\nfour\n\nX\n\n<!-- note -->\n\nlast\n'
import -window root "$shots/22-typed-html.png"
stop_app

finish
