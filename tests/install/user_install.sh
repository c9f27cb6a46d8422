#!/usr/bin/env bash
# The release tarball's install for one user, in a home of its own whose name
# needs quoting: what install.sh lays out, a second install over the first,
# and uninstall.sh leaving the home exactly as it was, the person's own files
# beside the install untouched, and taking the login entry along only when it
# starts the program it removes.
#   user_install.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build="$2"
source "$(dirname "${BASH_SOURCE[0]}")/entry.sh"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"


tarball="$(QM_BUILD_DIR="$build" bash "$source_dir/tools/package.sh" "$scratch/dist" | head -n 1)"
mkdir "$scratch/unpacked"
tar -C "$scratch/unpacked" -xzf "$tarball"
release="$scratch/unpacked/Quillmere"
check "the tarball holds install.sh and uninstall.sh" test -x "$release/install.sh" -a -x "$release/uninstall.sh"

export HOME="$scratch/home of \"Q\" \$x"
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME/.local/share/applications" "$HOME/.local/share/icons/hicolor/48x48/apps" "$HOME/Documents" "$HOME/.config/autostart"
# The person's own: another program's entry and icon, the desktop's cache of them.
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other\nMimeType=text/plain;\n' \
    >"$HOME/.local/share/applications/other.desktop"
cp "$release/share/icons/hicolor/48x48/apps/app.quillmere.desktop.png" "$HOME/.local/share/icons/hicolor/48x48/apps/other.png"
update-desktop-database -q "$HOME/.local/share/applications"
echo "notes" >"$HOME/Documents/keep.md"

# The home as a list of paths, types and, for files and links, what they hold.
snapshot() {
    (cd "$HOME" && find . -mindepth 1 | LC_ALL=C sort | while IFS= read -r path; do
        if [ -L "$path" ]; then echo "$path -> $(readlink "$path")"
        elif [ -d "$path" ]; then echo "$path/"
        else echo "$path $(sha256sum <"$path" | cut -c1-16)"; fi
    done)
}
snapshot >"$scratch/before"

# login_entry PROGRAM: the autostart entry "Launch at login" writes, naming
# PROGRAM quoted as the program quotes it, then escaped as a key file.
login_entry() {
    local quoted="$1"
    quoted="${quoted//\\/\\\\}"
    quoted="${quoted//\"/\\\"}"
    quoted="${quoted//\`/\\\`}"
    quoted="${quoted//\$/\\\$}"
    quoted="${quoted//"%"/%%}"
    quoted="${quoted//\\/\\\\}"
    printf '[Desktop Entry]\nType=Application\nName=Quillmere\nExec="%s"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n' "$quoted"
}

bash "$release/install.sh" >"$scratch/install-output"
opt="$HOME/.local/opt/quillmere"
entry="$HOME/.local/share/applications/app.quillmere.desktop"
check "the program folder is in ~/.local/opt/quillmere" test -x "$opt/bin/quillmere" -a -f "$opt/bundle.json"
check "~/.local/bin/quillmere links to it" test "$(readlink "$HOME/.local/bin/quillmere")" = "$opt/bin/quillmere"
check "the desktop entry is valid" desktop-file-validate "$entry"
check "its Exec names the installed program" test "$(exec_program "$(exec_line "$entry")")" = "$opt/bin/quillmere"
check "its New Capture names it too" test "$(exec_line "$entry" new-capture)" = "$(exec_line "$entry") --capture"
for size in scalable/apps/app.quillmere.desktop.svg 16x16/apps/app.quillmere.desktop.png 512x512/apps/app.quillmere.desktop.png; do
    check "the icon $size is in the user's hicolor theme" test -f "$HOME/.local/share/icons/hicolor/$size"
done
check "the desktop's MIME cache lists the entry" grep -q "^text/markdown=.*app.quillmere.desktop" "$HOME/.local/share/applications/mimeinfo.cache"
check "the other program's entry stays in the MIME cache" grep -q "^text/plain=other.desktop" "$HOME/.local/share/applications/mimeinfo.cache"
check "the icon cache was made" test -f "$HOME/.local/share/icons/hicolor/icon-theme.cache"
check "the output says how to remove it" grep -qF "uninstall.sh" "$scratch/install-output"

# "Launch at login" switched on in the installed program: its entry names the
# program's resolved path.
autostart="$HOME/.config/autostart/app.quillmere.desktop"
login_entry "$(readlink -f "$opt/bin/quillmere")" >"$autostart"

# The updater's leftovers beside the program folder belong to the install.
mkdir -p "$HOME/.local/opt/.quillmere.old-1/bin"

# A newer release installed over it: the earlier one goes first.
bash "$release/install.sh" >/dev/null
check "installed again, the program folder is there once" test -x "$opt/bin/quillmere"
check "the updater's leftover went with the earlier install" test ! -e "$HOME/.local/opt/.quillmere.old-1"
check "the list names each file once" test "$(sort "$HOME/.local/opt/quillmere.installed" | uniq -d)" = ""
check "the login entry stays: the program is back where it starts it" test -f "$autostart"

bash "$opt/uninstall.sh" >"$scratch/uninstall-output"
snapshot >"$scratch/after"
check "uninstalled, the home is as it was before the install" diff -u "$scratch/before" "$scratch/after"
check "the login entry that starts the removed program went with it" test ! -e "$autostart"
check "the output says the notes are kept" grep -qF "app.quillmere.desktop are kept" "$scratch/uninstall-output"
check "a second uninstall says there is nothing to remove" eval '! bash "$release/uninstall.sh" 2>/dev/null'

# An empty home: every folder the install made goes again.
export HOME="$scratch/empty home"
mkdir "$HOME"
bash "$release/install.sh" >/dev/null
bash "$HOME/.local/opt/quillmere/uninstall.sh" >/dev/null
check "an install into an empty home leaves it empty again" test -z "$(ls -A "$HOME")"

# A link the person made is theirs: neither replaced nor removed.
mkdir -p "$HOME/.local/bin"
ln -s /usr/bin/true "$HOME/.local/bin/quillmere"
bash "$release/install.sh" >/dev/null 2>"$scratch/install-error"
check "an existing ~/.local/bin/quillmere is kept" test "$(readlink "$HOME/.local/bin/quillmere")" = /usr/bin/true
check "and the install says so" grep -qF "not replaced" "$scratch/install-error"
bash "$HOME/.local/opt/quillmere/uninstall.sh" >/dev/null
check "and the uninstall keeps it" test "$(readlink "$HOME/.local/bin/quillmere")" = /usr/bin/true

# The login entry by what it starts, in $XDG_CONFIG_HOME/autostart: the
# program or the link the install made go with them; another program's stays,
# as does one naming a ~/.local/bin/quillmere that the person made.
export HOME="$scratch/login home" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$HOME/.local/bin" "$XDG_CONFIG_HOME/autostart"
autostart="$XDG_CONFIG_HOME/autostart/app.quillmere.desktop"
cases=(
    "goes|the installed program|$HOME/.local/opt/quillmere/bin/quillmere"
    "goes|the link the install made|$HOME/.local/bin/quillmere"
    "stays|another program|/usr/bin/other"
    "stays|the person's own link|$HOME/.local/bin/quillmere"
)
for case in "${cases[@]}"; do
    IFS='|' read -r outcome what program <<<"$case"
    [ "$what" != "the person's own link" ] || ln -s /usr/bin/true "$HOME/.local/bin/quillmere"
    bash "$release/install.sh" >/dev/null 2>&1
    login_entry "$program" >"$autostart"
    bash "$HOME/.local/opt/quillmere/uninstall.sh" >/dev/null
    if [ "$outcome" = goes ]; then
        check "a login entry starting $what goes" test ! -e "$autostart"
    else
        check "a login entry starting $what stays" cmp -s "$autostart" <(login_entry "$program")
    fi
    rm -f "$autostart"
done

checks_passed
