#!/usr/bin/env bash
# Writing a note in the built program, driven from outside on a private headless
# desktop: typed text reaches the file, unsaved text survives a restart in the
# page's local storage, and the restarted editor shows it.
#   tests/e2e/note_save.sh PROGRAM SCREENSHOT-FOLDER   (inside tools/with-display.sh)
# Every wait is for a condition, bounded.
set -euo pipefail
app="$1"
shots="$2"
mkdir -p "$shots"

home="$(mktemp -d)"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
notes="$XDG_CONFIG_HOME/app.quillmere.desktop/Notes"
mkdir -p "$notes"
printf '# A\n\nbody\n' >"$notes/A.md"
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
        import -window root "$shots/note-save-failure-$failures.png" || true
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
note_holds() { grep -qF "$1" "$notes/A.md"; }
# The page's local storage on disk holds the text (WebKit may keep it as UTF-16).
stored_in_page_data() {
    local utf16
    utf16="$(printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 | tr -d ' \n' | sed 's/../\\x&/g')"
    grep -rqaF "$1" "$XDG_DATA_HOME/app.quillmere.desktop/webkit" 2>/dev/null \
        || grep -rqaP "$utf16" "$XDG_DATA_HOME/app.quillmere.desktop/webkit" 2>/dev/null
}

start_app() {
    "$app" 2>>"$home/stderr" &
    app_pid=$!
    wait_for 30 main_id >/dev/null && wait_for 10 main_has_keyboard
}

stop_app() {
    kill -TERM "$app_pid"
    wait "$app_pid" || true
    app_pid=""
}

# A click into the text column of the note page.
click_note() {
    eval "$(xdotool getwindowgeometry --shell "$(main_id)")"
    xdotool mousemove $((X + WIDTH / 2 + 60)) $((Y + 150)) click 1
}
# The editor holds the text: everything in it, copied, contains it.
editor_shows() {
    click_note
    xdotool key --clearmodifiers ctrl+a ctrl+c
    xclip -o -selection clipboard 2>/dev/null | grep -qF "$1"
}

check "the main window opens on A.md" start_app
check "the editor shows the note" wait_for 20 editor_shows "body"
xdotool key --clearmodifiers ctrl+End
xdotool type --delay 40 " hello"
check "typed text is in the file within 2 s" wait_for 2 note_holds "body hello"
import -window root "$shots/10-typed.png"

# Saves now fail: another program leaves bytes that are not UTF-8 text, so the
# stamp-guarded save is refused and the text lives only in the local draft.
printf '\xff\xfe broken' >"$notes/A.md"
xdotool type --delay 40 " world"
check "the unsaved text reaches the page's storage on disk" wait_for 20 stored_in_page_data "body hello world"
check "the refused save left the other program's bytes alone" grep -qF "broken" "$notes/A.md"
stop_app

# The other program puts the saved version back while the application is away.
printf '# A\n\nbody hello\n' >"$notes/A.md"
check "the restarted window opens" start_app
check "the draft from before the restart is saved" wait_for 15 note_holds "body hello world"
check "the restarted editor shows the text" wait_for 20 editor_shows "body hello world"
import -window root "$shots/11-restarted.png"
stop_app

echo "stderr of the application:"
cat "$home/stderr"
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
