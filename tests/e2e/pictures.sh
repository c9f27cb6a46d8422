#!/usr/bin/env bash
# Pictures in the built program, driven from outside on a private headless desktop:
# a note's picture draws in the window, and a picture put on the clipboard by another
# program and pasted with Ctrl+V lands in the note's "assets" folder and in the note
# (WebKitGTK gives the page no clipboard picture: the host reads it); the menu's Paste does the same.
#   tests/e2e/pictures.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mkdir -p "$notes/assets"
convert -size 240x240 xc:'#FF0000' "$notes/assets/red.png"
printf '# A\n\n![](assets/red.png)\n' >"$notes/A.md"

# At least 40,000 of the picture's 57,600 pure red pixels are on screen.
red_shown() {
    import -window "$(main_id)" "$home/shot.png" 2>/dev/null || return 1
    local count
    count="$(convert "$home/shot.png" -fill black +opaque '#FF0000' -fill white -opaque '#FF0000' -format '%[fx:int(mean*w*h)]' info:)"
    [ "$count" -ge 40000 ]
}
pasted() { [ -f "$notes/assets/image.png" ] && grep -qF '](assets/image.png)' "$notes/A.md"; }

seed_onboarded
check "the main window opens on A.md" start_app
check "the note's picture draws red in the window" wait_for 20 red_shown
cp "$home/shot.png" "$shots/20-picture.png"

convert -size 8x8 xc:'#0000FF' "$home/blue.png"
# In the foreground, so the script ends it with the rest.
xclip -quiet -selection clipboard -t image/png -i "$home/blue.png" >/dev/null 2>&1 &
pids+=("$!")
# A loaded machine can start xclip after the keys below: they would paste nothing.
offers_picture() { xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx 'image/png'; }
check "another program's picture is on the clipboard" wait_for 60 offers_picture
click_note
xdotool key --clearmodifiers ctrl+Home ctrl+v
check "a pasted clipboard picture is stored as assets/image.png and referenced in the note" wait_for 60 pasted
import -window root "$shots/21-pasted.png"

# The menu's Edit → Paste takes the same way: F10 opens the first submenu, Right twice reaches Edit, and Down
# steps over Undo, Redo, Cut, Copy, Copy as Rich Text and Copy for WeChat to Paste.
# The same picture again: stored once, referenced twice.
pictures_in_note() { grep -oF '](assets/image.png)' "$notes/A.md" | wc -l; }
menu_pasted() { [ "$(pictures_in_note)" -eq 2 ]; }
click_note
xdotool key --clearmodifiers ctrl+End
xdotool key F10
sleep 0.3
xdotool key Right
sleep 0.3
xdotool key Right
sleep 0.3
for _ in 1 2 3 4 5 6 7; do
    xdotool key Down
    sleep 0.1
done
import -window root "$shots/22-menu-paste.png" || true
xdotool key Return
check "Edit → Paste of a lone clipboard picture stores and references it as Ctrl+V does" wait_for 60 menu_pasted
stop_app

finish
