#!/usr/bin/env bash
# Exporting a note in the built program, driven from outside on a private headless
# desktop with the file panels answered from a script (QUILLMERE_TEST_DIALOGS):
# Ctrl+E, the dialog's keys, then the PDF read back with qpdf, pdfinfo and
# pdftotext, the cards and the long image with pngcheck.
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
    wait_for 10 shown_still "$home/before.png"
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
echo "panel requests:"
cat "$answers.log" 2>/dev/null || true
echo "written:"
(cd "$out" && find . | sort)
finish
