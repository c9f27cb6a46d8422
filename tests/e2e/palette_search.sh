#!/usr/bin/env bash
# The command palette in the built program, driven from outside on a private
# headless desktop: a word that only a note written before start holds is found
# by the native full-text search, and Enter opens that note.
#   tests/e2e/palette_search.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
# Every wait is for a condition, bounded.
set -euo pipefail
app="$1"
shots="$2"
mkdir -p "$shots"

home="$(mktemp -d)"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
notes="$XDG_CONFIG_HOME/app.quillmere.desktop/Notes"
mkdir -p "$notes/Archive"
# The newest note opens at start; the word lives only in the body of an older one,
# in a folder, so neither its title nor the open page can be what finds it.
printf '# Today\n\nnothing to see\n' >"$notes/Today.md"
printf '# Old letters\n\nThe word quixotry is written here once.\n' >"$notes/Archive/Letters.md"
touch -d '2024-01-01 12:00' "$notes/Archive/Letters.md"
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

failures=0
passes=0
check() { # check NAME COMMAND...
    local name="$1"
    shift
    if "$@"; then
        echo "ok: $name"
        passes=$((passes + 1))
    else
        echo "FAILED: $name"
        failures=$((failures + 1))
        import -window root "$shots/palette-failure-$failures.png" || true
    fi
}
wait_for() { # wait_for SECONDS COMMAND...
    local limit="$1"
    shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

main_id() {
    local id
    for id in $(xdotool search --onlyvisible --name '^Quillmere$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        if [ "$WIDTH" -ge 760 ]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
main_has_keyboard() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(main_id)" ]; }

start_app() {
    "$app" 2>>"$home/stderr" &
    app_pid=$!
    wait_for 30 main_id >/dev/null && wait_for 10 main_has_keyboard
}

# What Ctrl+A, Ctrl+C copies where the keyboard is: the whole note in the editor,
# only the query while the palette's field has it.
copied() {
    xdotool key --clearmodifiers ctrl+a ctrl+c
    xclip -o -selection clipboard 2>/dev/null
}
copied_holds() { copied | grep -qF "$1"; }
editor_shows() {
    eval "$(xdotool getwindowgeometry --shell "$(main_id)")"
    xdotool mousemove $((X + WIDTH / 2 + 60)) $((Y + 150)) click 1
    copied_holds "$1"
}

# Enter opens the active row, so it waits for the search's answer: until the
# note's own text can be copied, Enter is pressed again (with no rows it does nothing).
enter_opens() { # enter_opens TEXT
    xdotool key --clearmodifiers Return
    wait_for 2 copied_holds "$1"
}

check "the main window opens" start_app
check "the newest note is open" wait_for 20 editor_shows "nothing to see"
xdotool key --clearmodifiers ctrl+k
xdotool type --delay 40 "quixotry"
check "Enter on the full-text row opens the note that holds the word" wait_for 20 enter_opens "written here once"
import -window root "$shots/20-palette-opened.png"

echo "stderr of the application:"
cat "$home/stderr"
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
