# Shared by the end-to-end scripts: a private home for the program, bounded waits,
# checks that count and leave a screenshot on failure, and the program's windows
# as seen from outside. Sourced after `set -euo pipefail`, with $1 the program
# and $2 the screenshot folder.
app="$1"
shots="$2"
mkdir -p "$shots"

home="$(mktemp -d)"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
folder="$XDG_CONFIG_HOME/app.quillmere.desktop"
notes="$folder/Notes"

# Every process the script started; each is ended, and waited for, before the home
# folder goes: the program still writes there on its way out (drafts, window state).
pids=()
stop_pid() { # stop_pid PID: SIGTERM, up to 10 s to finish, then SIGKILL
    local pid="$1" deadline=$((SECONDS + 10))
    # Only a child still ours: a process already stopped and waited for has given
    # its number back, and under load another program (another check's X server)
    # may hold it by now.
    local stat
    [ -n "$pid" ] || return 0
    stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || return 0
    stat="${stat##*) }"  # the parent is the second field after the command's name
    [ "$(echo "$stat" | cut -d' ' -f2)" = "$$" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cleanup() {
    local status=$? pid
    for pid in "${pids[@]}"; do stop_pid "$pid"; done
    # A script stopped part way (set -e) still shows what the program said.
    if [ "$status" -ne 0 ] && [ -z "${finished:-}" ] && [ -f "$home/stderr" ]; then
        echo "stderr of the application (the script stopped with status $status):"
        cat "$home/stderr"
    fi
    rm -rf "$home" || true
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
        if [ "$failures" -eq 1 ]; then
            echo "windows at the first failure:"
            xwininfo -root -tree | grep -iE 'quillmere|trayer' || true
        fi
        import -window root "$shots/$(basename "$0" .sh)-failure-$failures.png" || true
    fi
}
# wait_for SECONDS COMMAND...: true once the command succeeds, false after the limit.
wait_for() {
    local limit="$1"
    shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}
finish() {
    finished=1
    echo "stderr of the application:"
    cat "$home/stderr"
    echo "$passes passed, $failures failed"
    [ "$failures" -eq 0 ]
}

# The application's visible windows named "Quillmere", as "id width height" lines.
windows() {
    local id
    for id in $(xdotool search --onlyvisible --name '^Quillmere$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        echo "$id $WIDTH $HEIGHT"
    done
}
main_shown() { windows | awk '$2 >= 760 { found = 1 } END { exit !found }'; }
main_id() { windows | awk '$2 >= 760 { print $1; found = 1; exit } END { exit !found }'; }
# The capture panel: 560 wide, as high as its page asks within 64 to 400.
panel_id() { windows | awk '$2 == 560 && $3 >= 64 && $3 <= 400 { print $1; found = 1; exit } END { exit !found }'; }
panel_shown() { panel_id >/dev/null; }
panel_hidden() { ! panel_shown; }
panel_has_keyboard() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(panel_id)" ]; }
# Alt+Space until COMMAND holds: a loaded desktop can lose a press (the window
# manager busy mapping or focusing a window), so a press that changed nothing
# is made once more.
alt_space_until() {
    xdotool key alt+space
    wait_for 8 "$@" && return 0
    echo "note: Alt+Space changed nothing; pressed again"
    xdotool key alt+space
    wait_for 10 "$@"
}
# The window manager holds the keyboard while it maps and focuses a window:
# a key pressed then never reaches the application.
main_has_keyboard() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(main_id)" ]; }

# A first start shows the tour over the library: scripts that type seed the
# settings of someone past it before they start the program.
seed_onboarded() {
    mkdir -p "$folder"
    [ -e "$folder/settings.json" ] || printf '{"onboarded": true}\n' >"$folder/settings.json"
}

app_pid=""
start_app() {
    "$app" 2>>"$home/stderr" &
    app_pid=$!
    pids+=("$app_pid")
    wait_for 30 main_id >/dev/null && wait_for 10 main_has_keyboard
}
stop_app() {
    stop_pid "$app_pid"
    local kept=() pid
    for pid in "${pids[@]}"; do [ "$pid" = "$app_pid" ] || kept+=("$pid"); done
    pids=("${kept[@]}")
    app_pid=""
}

# The main window's menu bar sits above the page: a place in the page is this
# much lower in the window (GTK's default theme and font).
page_top=25

# A click into the text column of the note page.
click_note() {
    eval "$(xdotool getwindowgeometry --shell "$(main_id)")"
    xdotool mousemove $((X + WIDTH / 2 + 60)) $((Y + page_top + 150)) click 1
}
# What Ctrl+A, Ctrl+C copies where the keyboard is.
copied() {
    xdotool key --clearmodifiers ctrl+a ctrl+c
    xclip -o -selection clipboard 2>/dev/null
}
copied_holds() { copied | grep -qF "$1"; }
# The editor holds the text: everything in it, copied, contains it.
editor_shows() {
    click_note
    copied_holds "$1"
}
