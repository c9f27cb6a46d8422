#!/usr/bin/env bash
# Removes what install.sh installed for this user, as its list
# ~/.local/opt/quillmere.installed names it: the program folder (and the
# updater's leftovers beside it), the link in ~/.local/bin, the desktop entry,
# the icons, the folders the install made that are empty again, and the
# desktop caches it made; caches that were there before are brought up to date.
# The login entry that "Launch at login" wrote goes too when it starts this
# program. The notes, the settings and the pages' storage are the person's and
# stay.
#   uninstall.sh [--before-install]   (the second: quietly and keeping the
#                                     login entry, for install.sh)
set -euo pipefail
before_install=
[ "${1:-}" != --before-install ] || before_install=1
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

# exec_program ENTRY: the program that the Exec line of the entry's main group
# starts, as a launcher reads it: the key file's escapes undone, then the first
# argument's quoting (a backslash before " ` $ \, and %% for %). Nothing for
# an entry without one.
exec_program() {
    local line value="" out="" i c
    line="$(awk '/^\[/ { inside = ($0 == "[Desktop Entry]") } inside && /^Exec[ \t]*=/ { print; exit }' "$1" 2>/dev/null)" || return 0
    line="${line#Exec}"
    line="${line#"${line%%[!$' \t']*}"}"
    line="${line#=}"
    line="${line#"${line%%[!$' \t']*}"}"
    for ((i = 0; i < ${#line}; i++)); do
        c="${line:i:1}"
        if [ "$c" = '\' ]; then
            i=$((i + 1))
            case "${line:i:1}" in s) c=' ' ;; n) c=$'\n' ;; t) c=$'\t' ;; r) c=$'\r' ;; *) c="${line:i:1}" ;; esac
        fi
        value+="$c"
    done
    if [ "${value:0:1}" != '"' ]; then
        out="${value%%[$' \t']*}"
        printf '%s\n' "${out//"%%"/%}"
        return 0
    fi
    for ((i = 1; i < ${#value}; i++)); do
        c="${value:i:1}"
        case "$c" in
            '\') i=$((i + 1)); out+="${value:i:1}" ;;
            '"') printf '%s\n' "$out"; return 0 ;;
            %) [ "${value:i+1:1}" != % ] || i=$((i + 1)); out+=% ;;
            *) out+="$c" ;;
        esac
    done
    # An unclosed quote starts nothing.
    return 0
}

# "Launch at login" writes its entry naming the program's resolved path; an
# entry that starts this program would start a removed one, so it goes, while
# one naming any other program is someone else's. Installing a newer release
# over this one puts the program back in the same place: the entry stays.
config="$HOME/.config"
case "${XDG_CONFIG_HOME:-}" in /*) config="$XDG_CONFIG_HOME" ;; esac
login_entry="$config/autostart/app.quillmere.desktop"
if [ -z "$before_install" ] && [ -n "$folder" ] && { [ -f "$login_entry" ] || [ -L "$login_entry" ]; }; then
    program="$folder/bin/quillmere"
    names=("$program")
    for line in "${lines[@]}"; do
        # The link the install made, while it still leads to the program.
        [ "${line%% *}" != link ] || [ "$(readlink -- "${line#* }" 2>/dev/null)" != "$program" ] || names+=("${line#* }")
    done
    started="$(exec_program "$login_entry")"
    # A bare name is whatever PATH finds first.
    case "$started" in /*) ;; *) started= ;; esac
    ours=
    for name in "${names[@]}"; do
        [ "$started" != "$name" ] || ours=1
    done
    resolved="$(readlink -e -- "$program" 2>/dev/null || true)"
    if [ -n "$started" ] && [ -n "$resolved" ] && [ "$(readlink -e -- "$started" 2>/dev/null || true)" = "$resolved" ]; then
        ours=1
    fi
    [ -z "$ours" ] || rm -f -- "$login_entry"
fi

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

if [ -z "$before_install" ]; then
    echo "Quillmere is removed. The notes and settings in ${XDG_CONFIG_HOME:-$HOME/.config}/app.quillmere.desktop are kept."
fi
