#!/usr/bin/env bash
# The note's tools in the built program, driven from outside on a private headless
# desktop: Ctrl+B bolds a selected word in the file, find leaves the found word
# selected, and the palette's word target reaches the workspace state.
#   tests/e2e/note_tools.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mkdir -p "$notes"
printf '# Today\n\nplain word here\n\nthe quokka line\n' >"$notes/Today.md"
state="$notes/.quillmere/state.json"

note_holds() { grep -qF "$1" "$notes/Today.md"; }
bolded_once() { note_holds "plain **word** here" && [ "$(grep -o '\*\*' "$notes/Today.md" | wc -l)" -eq 2 ]; }
# What Ctrl+C copies of the current selection.
selection_copied() {
    xdotool key --clearmodifiers ctrl+c
    [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ]
}
target_stored() { [ -f "$state" ] && grep -qE '"Today\.md" *: *500([^0-9]|$)' "$state"; }
save_limit="${QM_E2E_SAVE_SECONDS:-30}"

seed_onboarded
check "the main window opens" start_app
check "the editor shows the note" wait_for 20 editor_shows "plain word here"

# The caret goes to the end of the first body line, then back over "here" and "word".
click_note
xdotool key --clearmodifiers ctrl+Home Down End ctrl+Left ctrl+Left ctrl+shift+Right
check "the word is selected" wait_for 5 selection_copied "word"
xdotool key --clearmodifiers ctrl+b
check "Ctrl+B puts the bolded word into the file, bolded once" wait_for "$save_limit" bolded_once
import -window root "$shots/30-bold.png"

xdotool key --clearmodifiers ctrl+f
xdotool type --delay 40 "quokka"
xdotool key --clearmodifiers Escape
check "Escape leaves the found word selected" wait_for 5 selection_copied "quokka"
import -window root "$shots/31-found.png"

xdotool key --clearmodifiers ctrl+k
xdotool type --delay 40 "Set word target"
xdotool key --clearmodifiers Return
xdotool type --delay 40 "500"
xdotool key --clearmodifiers Return
check "the palette's word target reaches the workspace state" wait_for 10 target_stored
import -window root "$shots/32-target.png"
stop_app

finish
