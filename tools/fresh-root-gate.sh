#!/usr/bin/env bash
# The fresh-root check (tools/fresh-debian.sh) runs only when the set-up changed.
# The set-up is the files below; their digest after the last passing check is
# recorded in tools/fresh-root.digest, committed with the change that made it.
#   tools/fresh-root-gate.sh print     the digest of the set-up as it is now
#   tools/fresh-root-gate.sh record    runs the check on HEAD and, when it passes,
#                                   records the digest (commit it with the change)
#   tools/fresh-root-gate.sh gate      CI: quiet when the digest is the recorded one;
#                                   else runs the check, and fails either way
# QM_SETUP_ROOT names another checkout (the tests' copies); QM_FRESH_CHECK the
# check's command (default: bash tools/fresh-debian.sh --start-only).
set -euo pipefail
root="${QM_SETUP_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
record_file="$root/tools/fresh-root.digest"

digest() {
    (
        cd "$root"
        shopt -s nullglob
        # Each file's name goes in with its bytes, so a renamed or missing file counts.
        for file in tools/setup*.sh tools/apt-packages.txt tools/node-env.sh web/package.json web/package-lock.json .ci/run; do
            if [ -f "$file" ]; then
                printf '%s %s\n' "$(sha256sum <"$file" | cut -d' ' -f1)" "$file"
            else
                printf 'missing %s\n' "$file"
            fi
        done | sha256sum | cut -d' ' -f1
    )
}

run_check() {
    if [ -n "${QM_FRESH_CHECK:-}" ]; then
        bash -c "$QM_FRESH_CHECK"
    else
        bash "$root/tools/fresh-debian.sh" --start-only
    fi
}

case "${1:-}" in
    print)
        digest
        ;;
    record)
        if [ -n "$(git -C "$root" status --porcelain --untracked-files=no -- tools .ci web/package.json web/package-lock.json)" ]; then
            echo "fresh-root-gate: commit the set-up first: the check runs on a clean clone of HEAD" >&2
            exit 2
        fi
        run_check
        digest >"$record_file"
        echo "fresh-root-gate: the check passed; recorded $(cat "$record_file") in tools/fresh-root.digest: commit it"
        ;;
    gate)
        now="$(digest)"
        recorded="$(cat "$record_file" 2>/dev/null || true)"
        if [ "$now" = "$recorded" ]; then
            echo "fresh-root-gate: the set-up is the one last checked in a fresh root ($now)"
            exit 0
        fi
        echo "fresh-root-gate: the set-up changed since the last fresh-root check (recorded ${recorded:-nothing}, now $now)."
        echo "fresh-root-gate: running the check; the change lands only with its digest recorded (bash tools/fresh-root-gate.sh record)."
        if run_check; then
            echo "fresh-root-gate: the check passed here, but the digest is not recorded: run bash tools/fresh-root-gate.sh record and commit tools/fresh-root.digest" >&2
        else
            echo "fresh-root-gate: the check failed" >&2
        fi
        exit 1
        ;;
    *)
        echo "usage: tools/fresh-root-gate.sh print|record|gate" >&2
        exit 2
        ;;
esac
