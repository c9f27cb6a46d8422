#!/usr/bin/env bash
# A note created in this run, driven from outside on a private headless desktop:
# what another program writes into it reaches the editor however it writes (an
# append, a rename over the file, a truncate then a write), a delete from
# outside loses nothing, and a click below the text puts the caret in the note.
#   tests/e2e/fresh_note.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mkdir -p "$notes"
printf '# Old\n\nold text\n' >"$notes/Old.md"
fresh="$notes/Fresh.md"

fresh_holds() { [ -f "$fresh" ] && grep -qF "$1" "$fresh"; }
save_limit="${QM_E2E_SAVE_SECONDS:-30}"
# Types at the end of the note and waits for the save.
own_save() { # own_save TEXT
    click_note
    xdotool key --clearmodifiers ctrl+End
    xdotool type --delay 40 "$1"
    wait_for "$save_limit" fresh_holds "$1"
}
# Another program's write follows the application's own save at once, while
# the application still remembers writing the file.
outside() { # outside SCRIPT: runs in the notes folder
    (cd "$notes" && bash -c "$1")
}

seed_onboarded
check "the main window opens on Old.md" start_app
check "the editor shows Old.md" wait_for 20 editor_shows "old text"

# Ctrl+N, a title, Enter, a first line, typed at once as a person who knows what
# to write does: the keys wait for the new note's editor, none goes to the old
# note, and the note is renamed from its title.
xdotool key --clearmodifiers ctrl+n
xdotool type --delay 12 "Fresh"
xdotool key --clearmodifiers Return
xdotool type --delay 12 "first line"
check "Fresh.md holds the title and the first line within $save_limit s" wait_for "$save_limit" fresh_holds "first line"
check "every key typed after Ctrl+N is in the new note, in order" test "$(cat "$fresh")" = "$(printf '# Fresh\n\nfirst line')"
check "the note shown before kept its text" test "$(cat "$notes/Old.md")" = "$(printf '# Old\n\nold text')"
check "no Untitled.md is left" test ! -e "$notes/Untitled.md"

outside 'printf "\nappended from outside\n" >>Fresh.md'
check "an append from outside shows in the editor" wait_for 10 editor_shows "appended from outside"
import -window root "$shots/30-appended.png"

# As many editors save: a whole new file renamed over the note.
check "a second line is saved" own_save " second"
outside 'cat Fresh.md >tmp && printf "renamed over\n" >>tmp && mv tmp Fresh.md'
check "a rename over the note shows in the editor" wait_for 10 editor_shows "renamed over"

check "a third line is saved" own_save " third"
outside 'text="$(cat Fresh.md)"; : >Fresh.md; printf "%s\ntruncated then written\n" "$text" >>Fresh.md'
check "a truncate then a write shows in the editor" wait_for 10 editor_shows "truncated then written"
check "the editor kept every line" editor_shows "appended from outside"

# Deleted from outside: the editor keeps its text, and the next edit puts the
# note back under its name with everything in it.
check "a fourth line is saved" own_save " fourth"
rm "$fresh"
check "the deleted note's text stays in the editor" editor_shows "truncated then written"
xdotool key --clearmodifiers ctrl+End
xdotool type --delay 40 " again"
check "typing puts the deleted note back with its text" wait_for "$save_limit" fresh_holds "fourth again"
check "the restored note kept the other program's lines" fresh_holds "appended from outside"

# A press far below the text, with the keyboard elsewhere before it, puts the
# caret at the end of the note: the keys land there (and not where the caret was).
xdotool key --clearmodifiers ctrl+Home
eval "$(xdotool getwindowgeometry --shell "$(main_id)")"
xdotool mousemove $((X + 100)) $((Y + HEIGHT - 150)) click 1
xdotool mousemove $((X + WIDTH / 2 + 60)) $((Y + HEIGHT - 150)) click 1
xdotool type --delay 40 " below"
check "keys typed after a press below the text land at the note's end" wait_for "$save_limit" fresh_holds "again below"
import -window root "$shots/31-typed-below.png"

# The Sort button's tooltip is drawn by the page, never by the toolkit (whose
# tooltip knows nothing of the menu and stayed over its first item): no window
# appears for it, and the menu, once drawn, stays as drawn while the pointer rests.
windows_now() { xwininfo -root -tree | grep -oE '^ +0x[0-9a-f]+' | sort; }
region() { import -window root -crop 260x160+$((X + 60))+$((Y + page_top + 50)) +repage "$1"; }
differs() { ! compare -metric AE "$1" "$2" null: 2>/dev/null; }
drawn_unlike() { region "$home/now.png" && differs "$1" "$home/now.png"; }
unchanged_since() { region "$home/later.png" && ! differs "$1" "$home/later.png"; }
settled() { region "$home/a.png" && sleep 0.2 && region "$home/b.png" && ! differs "$home/a.png" "$home/b.png"; }
eval "$(xdotool getwindowgeometry --shell "$(main_id)")"
windows_now >"$home/windows-before"
region "$home/quiet.png"
# Sort sits in the sidebar's head, the fourth icon from its right end.
xdotool mousemove $((X + 145)) $((Y + page_top + 54))
check "hovering Sort draws its tooltip in the page" wait_for 10 drawn_unlike "$home/quiet.png"
check "no toolkit window shows a tooltip" diff -q "$home/windows-before" <(windows_now)
region "$home/tooltip.png"
xdotool click 1
check "the sort menu is drawn" wait_for 10 drawn_unlike "$home/tooltip.png"
check "the menu settles" wait_for 10 settled
cp "$home/b.png" "$home/menu.png"
# The toolkit showed its tooltip 500 ms after the pointer came to rest.
sleep 1.5
check "nothing is drawn over the open menu while the pointer rests" unchanged_since "$home/menu.png"
check "still no toolkit tooltip window" diff -q "$home/windows-before" <(windows_now)
import -window root "$shots/32-sort-menu.png"
xdotool key --clearmodifiers Escape
stop_app

finish
