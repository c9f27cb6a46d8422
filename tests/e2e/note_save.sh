#!/usr/bin/env bash
# Writing a note in the built program, driven from outside on a private headless
# desktop: typed text reaches the file, text whose save fails survives a restart in
# the page's local storage, and the restarted editor shows it.
#   tests/e2e/note_save.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mkdir -p "$notes"
printf '# A\n\nbody\n' >"$notes/A.md"

note_holds() { grep -qF "$1" "$notes/A.md"; }
note_lacks() { ! note_holds "$1"; }
# The page's local storage on disk holds the text (WebKit may keep it as UTF-16).
stored_in_page_data() {
    local utf16
    utf16="$(printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 | tr -d ' \n' | sed 's/../\\x&/g')"
    grep -rqaF "$1" "$XDG_DATA_HOME/app.quillmere.desktop/webkit" 2>/dev/null \
        || grep -rqaP "$utf16" "$XDG_DATA_HOME/app.quillmere.desktop/webkit" 2>/dev/null
}

seed_onboarded
check "the main window opens on A.md" start_app
check "the editor shows the note" wait_for 20 editor_shows "body"
xdotool key --clearmodifiers ctrl+End
xdotool type --delay 40 " hello"
# The page saves 600 ms after the last key (its exact timing is a page test
# with a fake clock); here a busy or sanitizer-instrumented machine gets room.
save_limit="${QM_E2E_SAVE_SECONDS:-30}"
check "typed text is in the file within $save_limit s" wait_for "$save_limit" note_holds "body hello"
import -window root "$shots/10-typed.png"

# Saves now fail: the notes folder takes no new file (immutable, which holds for
# root too), so the save's new file cannot be made and the text lives only in the
# local draft. The folder is made writable again however the script ends.
trap 'status=$?; chattr -i "$notes" 2>/dev/null || true; (exit "$status"); cleanup' EXIT
check "the notes folder can be made to refuse new files" chattr +i "$notes"
xdotool type --delay 40 " world"
check "the unsaved text reaches the page's storage on disk" wait_for 20 stored_in_page_data "body hello world"
check "the failed save left the note as it was" note_lacks "world"
stop_app

chattr -i "$notes"
check "the restarted window opens" start_app
check "the draft from before the restart is saved" wait_for 60 note_holds "body hello world"
check "the restarted editor shows the text" wait_for 20 editor_shows "body hello world"
import -window root "$shots/11-restarted.png"
stop_app

finish
