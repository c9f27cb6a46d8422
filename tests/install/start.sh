#!/usr/bin/env bash
# Runs inside tools/with-display.sh: the program installed under a prefix of
# its own (in no data folder the desktop searches) and started as a menu
# starts it, from its desktop entry. Every wait is for a condition, bounded.
#   start.sh BUILD_DIR SCREENSHOT_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
source "$here/entry.sh"
# The program is known once installed: common.sh gets a stand-in, replaced below.
source "$here/../e2e/common.sh" /nonexistent "$2"

prefix="$home/a prefix/Quillmere"
cmake --install "$build" --prefix "$prefix" >/dev/null
entry="$prefix/share/applications/app.quillmere.desktop"
app="$(exec_program "$(exec_line "$entry")")"

check "the entry starts the installed program" test "$app" = "$prefix/bin/quillmere"
seed_onboarded
start_app || true
check "the main window appears" main_shown
check "the program running is the installed one" test "$(readlink "/proc/$app_pid/exe")" = "$app"
check "standard error shows the library line" wait_for 30 grep -qxF "[quillmere] library: $notes" "$home/stderr"
# The window's 32×32 icon as a PNG file, from its _NET_WM_ICON (width, height,
# then ARGB pixels, for each size it offers); none when it offers no such size.
window_icon() { # window_icon WINDOW FILE
    xprop -id "$1" -f _NET_WM_ICON 32c _NET_WM_ICON | perl -e '
        local $/; my $text = <STDIN>; $text =~ s/^[^=]*=\s*//; my @v = split /\s*,\s*/, $text;
        for (my $i = 0; $i + 1 < @v; $i += 2 + $v[$i] * $v[$i + 1]) {
            next unless $v[$i] == 32 && $v[$i + 1] == 32;
            print pack("C*", map { (($_ >> 16) & 255, ($_ >> 8) & 255, $_ & 255, ($_ >> 24) & 255) } @v[$i + 2 .. $i + 1 + 32 * 32]);
            exit 0;
        }
        exit 1' | convert -size 32x32 -depth 8 rgba:- "$2"
}
# The window manager gives a window without an icon one of its own: the
# pixels must be the installed icon's.
icon_is_ours() {
    window_icon "$(main_id)" "$home/window-icon.png" \
        && compare -metric AE -fuzz 5% "$home/window-icon.png" "$prefix/share/icons/hicolor/32x32/apps/app.quillmere.desktop.png" null: 2>/dev/null
}
check "the main window carries the installed icon" icon_is_ours
# A launcher ties the window to its entry by the entry's StartupWMClass.
wm_class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
check "the window's class is the entry's StartupWMClass ($wm_class)" \
    eval 'xprop -id "$(main_id)" WM_CLASS | grep -qF ", \"$wm_class\""'
import -window root "$shots/install-01-main-window.png"

# The entry's New Capture action, run as a menu runs it, while the program runs.
capture="$(exec_line "$entry" new-capture)"
check "the action is the program with --capture" test "$capture" = "$(exec_line "$entry") --capture"
status=0
"$app" --capture 2>>"$home/second-stderr" || status=$?
check "the second start hands over and ends with status 0 (got $status)" test "$status" -eq 0
check "New Capture shows the running program's capture panel" wait_for 10 panel_shown
check "the panel has the keyboard" wait_for 10 panel_has_keyboard
import -window root "$shots/install-02-new-capture.png"
check "the first program still runs" kill -0 "$app_pid"

# With no program running, New Capture starts one and shows its panel.
stop_app
"$app" --capture 2>>"$home/stderr" &
app_pid=$!
pids+=("$app_pid")
check "New Capture with none running starts the program" wait_for 30 main_shown
check "and shows its capture panel" wait_for 30 panel_shown
check "which has the keyboard" wait_for 10 panel_has_keyboard
import -window root "$shots/install-03-new-capture-at-start.png"

finish
