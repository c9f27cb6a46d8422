#!/usr/bin/env bash
# tools/with-display.sh side by side, as the display tests, the end-to-end
# tests and the typing lane of other checkouts run it: eight lanes of three
# desktops, each newcomer starting while others shut down, each one reachable
# from start to end and each its own (a mark set on its root window is there,
# and no other's).
set -uo pipefail
source_root="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/desktop.sh" <<'INNER'
set -u
me="$1"
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "$me: no window manager"; exit 1; }
xprop -root -f QM_DESKTOP 8s -set QM_DESKTOP "$me" || { echo "$me: cannot set the mark"; exit 1; }
# Stay up while the others start and stop.
for _ in $(seq 1 5); do
    mark="$(xprop -root QM_DESKTOP)" || { echo "$me: the display went away"; exit 1; }
    [ "$mark" = "QM_DESKTOP(STRING) = \"$me\"" ] || { echo "$me: found $mark"; exit 1; }
    sleep 0.1
done
INNER
run() {
    bash "$source_root/tools/with-display.sh" bash "$scratch/desktop.sh" "$1" >"$scratch/out.$1" 2>&1 || echo "$1 failed" >>"$scratch/failures"
}
# Eight lanes of three desktops one after another: each newcomer starts while
# desktops of other lanes are shutting down.
for lane in $(seq 1 8); do
    (for turn in a b c; do run "$lane$turn"; done) &
done
wait
if [ -s "$scratch/failures" ]; then
    cat "$scratch/failures"
    for f in "$scratch"/out.*; do echo "== $f"; grep -v dbus-daemon "$f"; done
    exit 1
fi
echo "24 desktops side by side, each its own"
