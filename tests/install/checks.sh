# Sourced by the install tests that need no display: a scratch folder removed
# at the end, and checks that count.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failures=0
check() { # check NAME COMMAND...
    local name="$1"
    shift
    if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); fi
}
checks_passed() { [ "$failures" -eq 0 ]; }
