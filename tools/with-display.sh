#!/usr/bin/env bash
# Runs a command on a private headless desktop: an X server (Xvfb), a session
# bus and a window manager (openbox), so display tests run where no display is.
#   tools/with-display.sh COMMAND [ARGS...]
set -euo pipefail

if [ "${QM_DISPLAY_READY:-}" != 1 ]; then
    # A display number is free when neither its lock file nor its abstract
    # socket is taken. Xvfb's own choice (-displayfd alone) looks only at the
    # lock files in this /tmp, so beside a server in another root (a chroot
    # shares the abstract sockets) clients of ":N" could reach that server. A
    # number taken between the look and the start makes Xvfb refuse it, and the
    # next one is tried.
    scratch="$(mktemp -d)"
    xvfb=
    trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; [ -z "$xvfb" ] || wait "$xvfb" 2>/dev/null || true; rm -rf "$scratch"' EXIT
    for n in $(seq 1 199); do
        [ -e "/tmp/.X$n-lock" ] && continue
        grep -q " @/tmp/.X11-unix/X$n\$" /proc/net/unix && continue
        : >"$scratch/display"
        # -noreset: the server otherwise starts over whenever its last client leaves, and a
        # client connecting during that restart is refused.
        Xvfb ":$n" -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/log" &
        xvfb=$!
        while ! grep -q '^[0-9][0-9]*$' "$scratch/display" 2>/dev/null && kill -0 "$xvfb" 2>/dev/null; do
            sleep 0.05
        done
        grep -q '^[0-9][0-9]*$' "$scratch/display" && break
        wait "$xvfb" 2>/dev/null || true
        xvfb=
        if ! grep -q 'already running\|already active' "$scratch/log"; then
            cat "$scratch/log" >&2
            echo "with-display: Xvfb did not start" >&2
            exit 1
        fi
    done
    [ -n "$xvfb" ] || { echo "with-display: no free display number" >&2; exit 1; }
    status=0
    DISPLAY=":$(cat "$scratch/display")" QM_DISPLAY_READY=1 dbus-run-session -- bash "$0" "$@" || status=$?
    exit "$status"
fi

# No GPU under Xvfb.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
# No accessibility bus in tests.
export NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11

# QM_OPENBOX_RC: another window-manager configuration (the end-to-end tests
# leave Alt+Space to the application).
wm_args=(--sm-disable)
if [ -n "${QM_OPENBOX_RC:-}" ]; then
    wm_args+=(--config-file "$QM_OPENBOX_RC")
fi
wm_log="$(mktemp)"
wm=
trap '[ -z "$wm" ] || kill "$wm" 2>/dev/null || true; rm -f "$wm_log"' EXIT

# The window manager has taken the screen when it announces itself on the root
# window; one still starting after a minute is left to go on. One that quits
# before announcing itself (its connection refused on a starved machine) is
# started again, a few times.
wm_started=0
for _ in 1 2 3 4 5; do
    openbox "${wm_args[@]}" >"$wm_log" 2>&1 &
    wm=$!
    wm_started=1
    for _ in $(seq 1 600); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        if ! kill -0 "$wm" 2>/dev/null; then
            wm_started=0
            break
        fi
        sleep 0.1
    done
    [ "$wm_started" = 1 ] && break
    wait "$wm" 2>/dev/null || true
done
if [ "$wm_started" != 1 ]; then
    cat "$wm_log" >&2
    echo "with-display: the window manager did not start" >&2
    exit 1
fi

# The web process may be unable to set up its sandbox when CI runs as root in
# a container; only then is it switched off.
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ] && ! unshare --user --map-root-user true 2>/dev/null; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi

"$@"
