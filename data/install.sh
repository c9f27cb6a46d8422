#!/usr/bin/env bash
# Installs this unpacked program folder for the user running it, without root:
#   ~/.local/opt/quillmere          the program folder (the updater replaces it whole)
#   ~/.local/bin/quillmere          a link to its bin/quillmere
#   $XDG_DATA_HOME/applications/app.quillmere.desktop and the icon in
#   $XDG_DATA_HOME/icons/hicolor    (XDG_DATA_HOME is ~/.local/share unless set)
# What it creates is listed in ~/.local/opt/quillmere.installed, which
# uninstall.sh reads to remove exactly that. Run again (from a newer release),
# it first removes the earlier install.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
app_id=app.quillmere.desktop

[ -n "${HOME:-}" ] || { echo "install: HOME is not set" >&2; exit 1; }
data="${XDG_DATA_HOME:-$HOME/.local/share}"
case "$data" in /*) ;; *) data="$HOME/.local/share" ;; esac
opt="$HOME/.local/opt"
folder="$opt/quillmere"
link="$HOME/.local/bin/quillmere"
manifest="$opt/quillmere.installed"
# A line break would end a manifest line and the desktop entry's Exec line.
case "$HOME$data" in *$'\n'*) echo "install: the home or data folder's name holds a line break" >&2; exit 1 ;; esac

for wanted in bundle.json bin/quillmere "share/applications/$app_id" share/icons/hicolor/scalable/apps/$app_id.svg; do
    [ -e "$here/$wanted" ] || { echo "install: $here is not a Quillmere program folder ($wanted is missing)" >&2; exit 1; }
done
if [ "$here" = "$folder" ]; then
    echo "install: this is the installed program folder; run install.sh from an unpacked release" >&2
    exit 1
fi
if [ -e "$manifest" ]; then
    bash "$here/uninstall.sh" --before-install
fi
if [ -e "$folder" ] || [ -L "$folder" ]; then
    echo "install: $folder exists and is not an install of this script's; move it away first" >&2
    exit 1
fi

# Written as it goes: a failure part way still leaves a list that uninstall.sh can undo.
created=()
# make_folder DIR: creates DIR and the parents it lacks, outermost first.
make_folder() {
    local dir="$1" missing=()
    while [ ! -d "$dir" ]; do
        missing=("$dir" "${missing[@]}")
        dir="$(dirname "$dir")"
    done
    for dir in "${missing[@]}"; do
        mkdir "$dir"
        if [ -e "$manifest" ]; then record dir "$dir"; else created+=("$dir"); fi
    done
}
record() { printf '%s %s\n' "$1" "$2" >>"$manifest"; }
make_folder "$opt"
: >"$manifest"
for dir in "${created[@]}"; do record dir "$dir"; done
record file "$manifest"

# The program folder: copied beside its place, then moved in whole.
staging="$(mktemp -d "$opt/.quillmere.install-XXXXXX")"
trap 'rm -rf "$staging"' EXIT
cp -R "$here/." "$staging/quillmere"
chmod 755 "$staging/quillmere"
mv "$staging/quillmere" "$folder"
record tree "$folder"

make_folder "$(dirname "$link")"
if [ -e "$link" ] || [ -L "$link" ]; then
    echo "install: $link exists; not replaced (start the program as $folder/bin/quillmere)" >&2
else
    ln -s "$folder/bin/quillmere" "$link"
    record link "$link"
fi

# The desktop entry names the program by its absolute path: a menu starts it
# whether or not ~/.local/bin is on the session's PATH. Exec's quoting first
# (" ` $ \), then the desktop file's own escape of backslashes.
quoted="${folder//\\/\\\\}"
quoted="${quoted//\"/\\\"}"
quoted="${quoted//\`/\\\`}"
quoted="${quoted//\$/\\\$}"
quoted="${quoted//\\/\\\\}"
make_folder "$data/applications"
entry="$data/applications/$app_id"
# The quoted first argument as the file holds it: a literal backslash is four
# backslashes, a quote, backquote or dollar two and itself; \s \n \t \r are the
# string's own escapes.
QM_EXEC="\"$quoted/bin/quillmere\"" awk '
    match($0, /^Exec="(\\\\\\\\|\\\\["`$]|\\[^\\]|[^"\\])*"/) { print "Exec=" ENVIRON["QM_EXEC"] substr($0, RLENGTH + 1); next }
    { print }' "$folder/share/applications/$app_id" >"$entry.tmp"
mv -f "$entry.tmp" "$entry"
record file "$entry"

icons="$data/icons/hicolor"
for icon in "$folder"/share/icons/hicolor/*/apps/"$app_id".*; do
    size="$(basename "$(dirname "$(dirname "$icon")")")"
    make_folder "$icons/$size/apps"
    cp "$icon" "$icons/$size/apps/"
    record file "$icons/$size/apps/$(basename "$icon")"
done

# The desktop's caches, where their tools are: one this install made is its
# own to remove; one that was there is only brought up to date again.
if command -v update-desktop-database >/dev/null; then
    [ -e "$data/applications/mimeinfo.cache" ] || record file "$data/applications/mimeinfo.cache"
    record refresh "$data/applications/mimeinfo.cache"
    update-desktop-database -q "$data/applications" || true
fi
if command -v gtk-update-icon-cache >/dev/null; then
    [ -e "$icons/icon-theme.cache" ] || record file "$icons/icon-theme.cache"
    record refresh "$icons/icon-theme.cache"
    gtk-update-icon-cache -q -f -t "$icons" || true
fi

echo "Quillmere is installed in $folder and in the application menu."
# The libraries come from Debian; installing them needs root, so it is only said.
missing="$(ldd "$folder/bin/quillmere" 2>/dev/null | awk '/not found/ { print $1 }' | tr '\n' ' ' || true)"
if [ -n "$missing" ]; then
    echo "It needs libraries this system lacks: $missing"
    echo "On Debian 12: sudo apt-get install libgtk-3-0 libwebkit2gtk-4.1-0 libkeybinder-3.0-0 libayatana-appindicator3-1 libutf8proc2 libicu72 libfmt9 libpng16-16 libqpdf29 libsodium23 libarchive13 libcurl4 fonts-noto-cjk"
fi
case ":$PATH:" in
    *":$(dirname "$link"):"*) ;;
    *) echo "$(dirname "$link") is not on PATH in this shell: it usually is after the next login." ;;
esac
printf "To remove it: bash %q\n" "$folder/uninstall.sh"
