# Sourced by the install tests: reading an installed desktop entry as a launcher does.

# The program an Exec line starts, unescaped as a launcher does: the desktop
# file's string escape (\\ is \), then the quoting of the first argument.
exec_program() {
    local value="${1#Exec=}" out="" i=1 c
    value="${value//\\\\/\\}"
    [[ $value == \"* ]] || { printf '%s\n' "${value%% *}"; return; }
    while ((i < ${#value})); do
        c="${value:i:1}"
        if [[ $c == \\ ]]; then
            out+="${value:i+1:1}"
            i=$((i + 2))
            continue
        fi
        [[ $c != \" ]] || break
        out+="$c"
        i=$((i + 1))
    done
    printf '%s\n' "$out"
}
# exec_line ENTRY [ACTION]: the Exec line of the entry's main group or of one of its actions.
exec_line() {
    local group="Desktop Entry"
    [ -z "${2:-}" ] || group="Desktop Action $2"
    awk -v group="[$group]" '/^\[/ { inside = ($0 == group) } inside && /^Exec=/ { print; exit }' "$1"
}
