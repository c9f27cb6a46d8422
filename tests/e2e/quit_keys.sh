#!/usr/bin/env bash
# The last keys before a quit reach the file: a word typed into the built program
# and SIGTERM sent the moment xdotool returns, round after round. Keys still on
# their way through the X server, GTK, WebKit and the page when the signal lands
# are saved before the process ends.
#   tests/e2e/quit_keys.sh PROGRAM SCREENSHOT-FOLDER [ROUNDS]   (inside tools/with-display.sh)
# Every wait is for a condition, bounded: the process ended, then the file read.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
rounds="${3:-${QM_E2E_QUIT_ROUNDS:-10}}"

mkdir -p "$notes"
printf '# A\n\nbody\n' >"$notes/A.md"
seed_onboarded

ended() { ! kill -0 "$1" 2>/dev/null; }

lost=()
for round in $(seq 1 "$rounds"); do
    word="zebra${round}x47"
    if ! start_app; then
        check "round $round: the main window opens" false
        stop_app
        continue
    fi
    if ! wait_for 20 editor_shows "body"; then
        check "round $round: the editor shows the note" false
        stop_app
        continue
    fi
    xdotool key --clearmodifiers ctrl+End
    xdotool type " $word"
    kill -TERM "$app_pid"
    status=0
    # The watchdog ends the process 3 s after the signal whatever the page does;
    # a loaded machine gets room beyond that.
    if wait_for 30 ended "$app_pid"; then
        wait "$app_pid" || status=$?
    else
        status="still running"
    fi
    stop_app
    check "round $round: SIGTERM ends the program with status 0 (got $status)" test "$status" = 0
    saved="$(cat "$notes/A.md")"
    if grep -qF "$word" <<<"$saved"; then
        echo "ok: round $round: \"$word\" is in the file"
        passes=$((passes + 1))
    else
        echo "FAILED: round $round: \"$word\" is not in the file; it holds:"
        printf '%s\n' "$saved" | sed 's/^/    /'
        failures=$((failures + 1))
        lost+=("$round")
    fi
    # The next round types into the note as it stands.
done
[ "${#lost[@]}" -eq 0 ] || echo "words cut short in rounds: ${lost[*]} of $rounds"

finish
