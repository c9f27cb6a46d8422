#!/usr/bin/env bash
# Another program rewrites the open note between two keys: a key typed and saved at the
# end of the note, then a paragraph put in near its top by another program (a whole new
# file renamed over the note, as sync clients write), and the next key typed once the
# editor shows that version must land right after the first, leaving the other program's
# text as it wrote it.
#   tests/e2e/outside_change.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
# Every wait is for a condition, bounded. The editor is watched only by looking at it:
# a click or a copy would move the caret this is about.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

save_limit="${QM_E2E_SAVE_SECONDS:-30}"
mkdir -p "$notes"
file_is() { [ "$(cat "$notes/$1"; printf .)" = "$(printf "$2"; printf .)" ]; }

# A caret that does not blink: the text column looks the same until the note changes.
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink=false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"

# The text column of the note page, as drawn now, into FILE.
column() {
    eval "$(xdotool getwindowgeometry --shell "$(main_id)")"
    import -window root -crop 500x300+$((X + WIDTH / 2 - 250))+$((Y + page_top + 40)) +repage "$1"
}
differs() { ! compare -metric AE "$1" "$2" null: 2>/dev/null; }
column_unlike() { column "$home/now.png" && differs "$1" "$home/now.png"; }
column_settled() { column "$home/a.png" && sleep 0.2 && column "$home/b.png" && ! differs "$home/a.png" "$home/b.png"; }

printf '# Caret\n\nalpha line\n\nbeta line\n' >"$notes/Caret.md"
seed_onboarded
check "the main window opens on Caret.md" start_app
check "the editor shows the note" wait_for 60 editor_shows "beta line"
xdotool key --clearmodifiers ctrl+End
xdotool type --delay 40 "X"
check "the first key is saved" wait_for "$save_limit" file_is Caret.md '# Caret\n\nalpha line\n\nbeta lineX\n'

check "the note page is still" wait_for 30 column_settled
column "$home/before.png"
(cd "$notes" && printf '# Caret\n\nfrom another device, a longer line\n\nalpha line\n\nbeta lineX\n' >.Caret.md.sync && mv .Caret.md.sync Caret.md)
check "the editor shows the other program's version" wait_for 60 column_unlike "$home/before.png"
check "the note page is still again" wait_for 30 column_settled
import -window root "$shots/40-outside-change.png"
xdotool type --delay 40 "Y"
check "the next key lands right after the first; the other program's text stays as written" \
    wait_for "$save_limit" file_is Caret.md '# Caret\n\nfrom another device, a longer line\n\nalpha line\n\nbeta lineXY\n'
check "no conflict copy was made" test -z "$(find "$notes" -name '*conflict*')"
import -window root "$shots/41-typed-after-outside-change.png"
stop_app

finish
