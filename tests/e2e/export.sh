#!/usr/bin/env bash
# Exporting a note in the built program, driven from outside on a private headless
# desktop with the file panels answered from a script (QUILLMERE_TEST_DIALOGS):
# Ctrl+E, the dialog's keys, then the PDF read back with qpdf, pdfinfo and
# pdftotext, the cards and the long image with pngcheck, and a note too long
# for one image refused without a file.
#   tests/e2e/export.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
# Every wait is for a condition, bounded.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

out="$home/out"
answers="$home/dialogs"
mkdir -p "$out" "$notes/assets"
: >"$answers"
export QUILLMERE_TEST_DIALOGS="$answers"

convert -size 240x120 xc:'#2a7f62' "$notes/assets/map.png"
{
    printf '# Trip\n\n'
    for i in $(seq 1 14); do
        printf 'Paragraph %s of the trip: we walked along the river to the harbour office, 12 minutes.\n\n' "$i"
        printf '一二三 中文导出 人大山 第%s段。\n\n' "$i"
    done
    printf '| Day | Place | Note |\n| --- | --- | --- |\n| 1 | Oslo | rain |\n| 2 | Bergen | fjord |\n| 3 | Flam | train |\n\n'
    printf '![map](assets/map.png)\n\n'
    printf '```\nfn main() {\n    println!("first");\n}\n```\n'
} >"$notes/Trip.md"

# The main window's middle, twice in a row the same and unlike `before`: the dialog
# is drawn and its entry animation over.
crop() { import -window "$(main_id)" -gravity center -crop 420x300+0+0 +repage "$1" 2>/dev/null; }
shown_still() { # shown_still BEFORE
    crop "$home/a.png" && crop "$home/b.png" || return 1
    [ "$(compare -metric AE "$home/a.png" "$home/b.png" null: 2>&1 || true)" = "0" ] || return 1
    [ "$(compare -metric AE "$1" "$home/b.png" null: 2>&1 || true)" != "0" ]
}
open_dialog() {
    crop "$home/before.png"
    xdotool key --clearmodifiers ctrl+e
    # A starved machine can take many times a quiet one's second to draw the dialog.
    wait_for 60 shown_still "$home/before.png"
}
collapse() { tr -s ' \n\t' '   '; }
pdf_text_in_order() {
    local text
    text="$(pdftotext -nopgbrk "$out/Trip.pdf" - | collapse)"
    local rest="$text" piece
    for piece in "Trip" "Paragraph 1 of the trip: we walked along the river to the harbour office, 12 minutes." \
        "一二三 中文导出 人大山 第1段。" "Paragraph 14 of the trip" "一二三 中文导出 人大山 第14段。"; do
        case "$rest" in *"$piece"*) rest="${rest#*"$piece"}" ;; *) echo "missing in order: $piece"; return 1 ;; esac
    done
    for piece in Day Place Note Oslo Bergen fjord Flam train 'fn main() {' 'println!("first");'; do
        case "$text" in *"$piece"*) ;; *) echo "missing: $piece"; return 1 ;; esac
    done
    # No radical stands in for an ideograph (U+2E80–U+2FDF).
    ! pdftotext -nopgbrk "$out/Trip.pdf" - | grep -qP '[\x{2E80}-\x{2FDF}]'
}
# Digits inside the paragraphs, Latin and CJK, are in the text layer: drawn with the
# CJK face's localised forms they would be glyphs without a text mapping.
digits_in_text() {
    local text i
    text="$(pdftotext -nopgbrk "$out/Trip.pdf" - | collapse)"
    for i in $(seq 1 14); do
        case "$text" in *"Paragraph $i of the trip"*"12 minutes."*) ;; *) echo "missing: Paragraph $i … 12 minutes."; return 1 ;; esac
        case "$text" in *"第${i}段。"*) ;; *) echo "missing: 第${i}段。"; return 1 ;; esac
    done
}
a4_pages() {
    local pages
    pages="$(pdfinfo "$out/Trip.pdf" | awk '/^Pages:/ { print $2 }')"
    [ "$pages" -ge 2 ] || return 1
    [ "$(pdfinfo -f 1 -l "$pages" "$out/Trip.pdf" | grep -c 'size: *595 x 842 pts')" -eq "$pages" ]
}
folder_remembered() { grep -qF "\"exportFolder\": \"$out\"" "$folder/settings.json" || grep -qF "\"exportFolder\":\"$out\"" "$folder/settings.json"; }
cards_of() { # cards_of FOLDER: named after the folder, S-01.png …, each 1080 × 1440
    local card n=0 stem
    stem="$(basename "$1")"
    for card in "$1/$stem"-*.png; do
        [ -f "$card" ] || return 1
        [ "$(identify -format '%wx%h' "$card")" = "1080x1440" ] || return 1
        n=$((n + 1))
    done
    [ "$n" -ge 1 ] && [ -f "$1/$stem-01.png" ]
}

seed_onboarded
check "the main window opens" start_app
check "the editor shows the note" wait_for 40 editor_shows "Paragraph 14 of the trip"

echo "$out/Trip" >>"$answers"
check "Ctrl+E shows the export dialog" open_dialog
import -window root "$shots/40-export-dialog.png"
xdotool key --clearmodifiers Return
check "Enter exports the PDF where the panel said" wait_for 120 test -s "$out/Trip.pdf"
check "qpdf finds the PDF sound" qpdf --check "$out/Trip.pdf"
check "two pages or more, each A4 (595 x 842)" a4_pages
check "every paragraph reads back in order, CJK as ideographs" pdf_text_in_order
check "the digits inside paragraphs are in the text layer" digits_in_text
check "the export folder is remembered" folder_remembered

# Cards with a watermark: the second format, a watermark, Enter in the field.
echo "$out/Trip" >>"$answers"
echo "$out/Trip" >>"$answers"
check "Ctrl+E shows the dialog again" open_dialog
xdotool key --clearmodifiers Right Tab
xdotool type --delay 30 "Ada"
xdotool key --clearmodifiers Return
check "the cards land in the folder Trip, 1080 x 1440 each" wait_for 120 cards_of "$out/Trip"
check "Ctrl+E shows the dialog a third time" open_dialog
xdotool key --clearmodifiers Return
check "the same cards again go to Trip 2" wait_for 120 cards_of "$out/Trip 2"
import -window root "$shots/41-export-cards.png"

stop_app

# Long images: the note rewritten while the program is away, so it opens with the
# new text; a fresh start also puts the dialog back on its first format.
long_note() { # long_note PARAGRAPHS
    local i
    printf '# Trip\n\n'
    for i in $(seq 1 "$1"); do
        printf 'Paragraph %s of the first trip: we walked along the river and found a small office ' "$i"
        printf 'where the staff spoke of fjords and fields. 一二三 中文导出 山人文。\n\n'
    done
}
export_long() { # export_long NAME: the third format from a fresh dialog, the panel answered $out/NAME
    echo "$out/$1" >>"$answers"
    check "Ctrl+E shows the dialog for the long image" open_dialog
    xdotool key --clearmodifiers Right Right Return
}
# One picture 1080 wide and taller than a PNG's 32767-pixel signed limit, which
# pngcheck reads through without a complaint.
one_long_png() {
    local report size
    report="$(pngcheck "$1" 2>&1)" || { echo "$report"; return 1; }
    # ImageMagick's policy refuses pictures this tall: pngcheck names the size.
    size="$(sed -n 's/.*(\([0-9]*x[0-9]*\),.*/\1/p' <<<"$report" | head -1)"
    [ "${size%x*}" = 1080 ] && [ "${size#*x}" -gt 32767 ] || { echo "size $size: $report"; return 1; }
    [ "$(find "$out" -maxdepth 1 -name '*Long*' | wc -l)" -eq 1 ]
}
# The outcome's toast is up: the bottom of the window has changed and settled.
strip() { import -window "$(main_id)" -gravity south -crop 700x140+0+0 +repage "$1" 2>/dev/null; }
settled_after() { # settled_after BEFORE-STRIP
    strip "$home/s1.png" && strip "$home/s2.png" || return 1
    [ "$(compare -metric AE "$home/s1.png" "$home/s2.png" null: 2>&1 || true)" = "0" ] || return 1
    [ "$(compare -metric AE "$1" "$home/s2.png" null: 2>&1 || true)" != "0" ]
}
no_long_file() { [ -z "$(find "$out" -maxdepth 1 -name '*TooLong*' -print -quit)" ]; }

long_note 215 >"$notes/Trip.md"
: >"$answers" # a new process reads its answers from the first line again
check "the program opens the long note" start_app
check "the editor shows its last paragraph" wait_for 40 editor_shows "Paragraph 215 of the first trip"
export_long Long
check "the long image lands as one PNG" wait_for 180 test -s "$out/Long.png"
check "one PNG 1080 wide, taller than 32767, sound to pngcheck" one_long_png "$out/Long.png"
import -window root "$shots/42-export-long.png"
stop_app

long_note 300 >"$notes/Trip.md"
: >"$answers"
check "the program opens the longer note" start_app
check "the editor shows its last paragraph too" wait_for 40 editor_shows "Paragraph 300 of the first trip"
click_note # the caret alone, below the middle the dialog covers
strip "$home/strip-before.png"
export_long TooLong
check "past 20,000 px the export ends with its notice" wait_for 180 settled_after "$home/strip-before.png"
import -window root "$shots/43-export-too-long.png"
check "and writes no file" no_long_file

stop_app
echo "panel requests:"
cat "$answers.log" 2>/dev/null || true
echo "written:"
(cd "$out" && find . | sort)
finish
