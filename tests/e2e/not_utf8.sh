#!/usr/bin/env bash
# Another program turns the open note into bytes that are not UTF-8 text (Latin-1
# and stray bytes) while it is being written in: the words typed next go into the
# "(conflict)" note beside it, and so do the later ones, into that one copy; after
# a restart they are in a note the window shows, and the other program's bytes
# are as it wrote them.
#   tests/e2e/not_utf8.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

save_limit="${QM_E2E_SAVE_SECONDS:-30}"
mkdir -p "$notes"
printf '# Plan\n\nalpha\n' >"$notes/Plan.md"
copy="$notes/Plan (conflict).md"

holds() { [ -f "$1" ] && grep -qF "$2" "$1"; }
copies() { find "$notes" -name '*conflict*' | wc -l; }

seed_onboarded
check "the main window opens on Plan.md" start_app
check "the editor shows the note" wait_for 60 editor_shows "alpha"
xdotool key --clearmodifiers ctrl+End
xdotool type --delay 40 " bravo"
check "typed text is in the note" wait_for "$save_limit" holds "$notes/Plan.md" "alpha bravo"

# The other program writes its own file and renames it over the note, as editors do.
printf '# Plan\n\ncaf\xe9 \xff\xfe\n' >"$home/theirs"
cp "$home/theirs" "$notes/.Plan.md.other" && mv "$notes/.Plan.md.other" "$notes/Plan.md"
xdotool type --delay 40 " charlie"
check "the words typed next are in Plan (conflict).md" wait_for "$save_limit" holds "$copy" "alpha bravo charlie"
import -window root "$shots/50-not-utf8-kept.png"
xdotool type --delay 40 " delta"
check "a later key goes into the same copy" wait_for "$save_limit" holds "$copy" "alpha bravo charlie delta"
check "one copy, not one per save" test "$(copies)" -eq 1
check "the other program's bytes are as it wrote them" cmp -s "$home/theirs" "$notes/Plan.md"
stop_app

check "the restarted window opens" start_app
check "the words are in the note the window shows" wait_for 30 editor_shows "alpha bravo charlie delta"
import -window root "$shots/51-not-utf8-restarted.png"
check "still one copy, with every word" holds "$copy" "alpha bravo charlie delta"
check "the other program's bytes are still as it wrote them" cmp -s "$home/theirs" "$notes/Plan.md"
check "no temporary file is left" test -z "$(find "$notes" -name '.*' -type f)"
stop_app

finish
