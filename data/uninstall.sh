#!/usr/bin/env bash
# Removes what install.sh installed for this user, as its list
# ~/.local/opt/quillmere.installed names it: the program folder (and the
# updater's leftovers beside it), the link in ~/.local/bin, the desktop entry,
# the icons, the folders the install made that are empty again, and the
# desktop caches it made; caches that were there before are brought up to date.
# The notes, the settings and the pages' storage are the person's and stay.
#   uninstall.sh [--before-install]   (the second: quietly, for install.sh)
set -euo pipefail
quiet=
[ "${1:-}" != --before-install ] || quiet=1
[ -n "${HOME:-}" ] || { echo "uninstall: HOME is not set" >&2; exit 1; }
manifest="$HOME/.local/opt/quillmere.installed"
if [ ! -f "$manifest" ]; then
    echo "uninstall: no install of Quillmere for this user ($manifest is missing)" >&2
    exit 1
fi

mapfile -t lines <"$manifest"
folder=
for line in "${lines[@]}"; do
    [ "${line%% *}" != tree ] || folder="${line#* }"
done
refresh=()
# Last made, first removed: files before the folders that hold them.
for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
    kind="${lines[i]%% *}"
    path="${lines[i]#* }"
    case "$kind" in
        file) rm -f -- "$path" ;;
        # Only the link it made: one that now points elsewhere is someone else's.
        link) [ "$(readlink -- "$path" 2>/dev/null)" != "$folder/bin/quillmere" ] || rm -f -- "$path" ;;
        tree)
            # Only a program folder of this application.
            if grep -qs '"app.quillmere.desktop"' "$path/bundle.json"; then
                rm -rf -- "$path"
            fi
            parent="$(dirname "$path")"
            name="$(basename "$path")"
            for left in "$parent/.$name".old-* "$parent/.$name".update-* "$parent/.$name".new-*; do
                [ ! -d "$left" ] || rm -rf -- "$left"
            done
            ;;
        dir) rmdir -- "$path" 2>/dev/null || true ;;
        refresh) refresh+=("$path") ;;
    esac
done

for cache in "${refresh[@]}"; do
    [ -e "$cache" ] || continue
    case "$(basename "$cache")" in
        mimeinfo.cache) ! command -v update-desktop-database >/dev/null || update-desktop-database -q "$(dirname "$cache")" || true ;;
        icon-theme.cache) ! command -v gtk-update-icon-cache >/dev/null || gtk-update-icon-cache -q -f -t "$(dirname "$cache")" || true ;;
    esac
done

if [ -z "$quiet" ]; then
    echo "Quillmere is removed. The notes and settings in ${XDG_CONFIG_HOME:-$HOME/.config}/app.quillmere.desktop are kept."
fi
