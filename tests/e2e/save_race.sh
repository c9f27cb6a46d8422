#!/usr/bin/env bash
# Another program appends lines to a note while it is typed into and saved, the
# way a sync client or a script does: every appended line and every typed word
# ends up in the note or in a conflict copy beside it. By default the writer
# appends the moment a save's temporary sibling appears, so each line lands
# while the save writes.
#   tests/e2e/save_race.sh PROGRAM SCREENSHOT-FOLDER WRITER   (inside tools/with-display.sh)
# QM_E2E_RACE=pairs makes it append two lines in quick succession, the first
# when the temporary sibling appears, the second the moment a file is moved to
# the note's name, so the second lands in whichever file the save just put
# there. QM_E2E_RACE=random makes the writer append at random moments instead
# (the soak, run by hand); QM_E2E_RACE_APPENDS sets how many lines it appends
# (4; 6, three pairs, for pairs).
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

writer="$3"
mode="${QM_E2E_RACE:-at-temp}"
default_appends=4
[ "$mode" = pairs ] && default_appends=6
appends="${QM_E2E_RACE_APPENDS:-$default_appends}"
save_limit="${QM_E2E_SAVE_SECONDS:-30}"
mkdir -p "$notes"
printf '# Race\n\nstart of the note\n' >"$notes/Race.md"
log="$home/appended"

# In a note of the folder: Race.md or a conflict copy beside it.
kept() { grep -qF -- "$1" "$notes"/*.md 2>/dev/null; }
typed=()
all_kept() {
    local text
    for text in "${typed[@]}"; do kept "$text" || return 1; done
    while read -r text; do kept "$text" || return 1; done <"$log"
}
appends_made() { [ "$(wc -l <"$log")" -ge "$appends" ]; }
missing() {
    local text
    for text in "${typed[@]}"; do kept "$text" || echo "  typed, lost: $text"; done
    while read -r text; do kept "$text" || echo "  appended, lost: $text"; done <"$log"
}
no_temp_left() { [ -z "$(find "$notes" -name '.*.tmp-*')" ]; }

seed_onboarded
check "the main window opens on Race.md" start_app
check "the editor shows the note" wait_for 60 editor_shows "start of the note"

# Ahead of the busy machine's other work, so its appends land where they are aimed
# (without the right to raise it, nice says so and runs the writer as it is).
nice -n -15 "$writer" "$mode" "$notes" Race.md "$appends" "$log" "$RANDOM" &
pids+=("$!")
check "the writer is ready" wait_for 10 test -e "$log"

# Words typed until the writer has made its appends, then two more after the
# last of them. Against the writer at the temporary sibling (alone or in pairs)
# each word is waited for on disk, so each save meets an append; against random
# appends the keys run on.
click_note
xdotool key --clearmodifiers ctrl+End
more=2
for i in $(seq 1 80); do
    if appends_made; then
        [ "$more" -gt 0 ] || break
        more=$((more - 1))
    fi
    word="$(printf 'typed%03d' "$i")"
    xdotool type --delay 30 " $word"
    typed+=("$word")
    [ "$mode" = random ] || wait_for "$save_limit" kept "$word" || break
done
check "the writer appended its $appends lines" appends_made
check "every typed word and every appended line is in the note or a conflict copy" wait_for "$save_limit" all_kept
missing
check "no temporary file is left" no_temp_left
echo "typed ${#typed[@]} words; notes in the folder:"
ls -1 "$notes"
echo "Race.md:"; cat "$notes/Race.md"; echo
import -window root "$shots/40-save-race-$mode.png"
stop_app

finish
