#!/usr/bin/env bash
# tools/steps.sh: a step run `beside` another is shown and counted once, with
# its own CPU time and its own result, a step that ran while it ended is not
# charged for it, and a join for one step leaves the others running.
set -uo pipefail
source_root="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

mkfifo "$scratch/ended" "$scratch/gate"
cat >"$scratch/run.sh" <<'RUN'
set -euo pipefail
source "$1/tools/steps.sh"
ended="$2"
gate="$3"
burn='BEGIN { for (i = 0; i < 4e7; i++) x += i }'
# Ends only once the named join below has returned: a join that waited for it would hang.
beside "$2.gated.log" "gated beside" bash -c "read -r _ <'$gate'; echo from-gated"
beside "$2.log" "busy beside" bash -c "echo from-beside; awk '$burn'; echo >'$ended'; exit 3"
# Blocks, spending nothing, until the step beside ends, so that this shell reaps it meanwhile.
step "waiting" bash -c "read -r _ <'$ended'; sleep 0.5"
status=0
joined "busy beside" || status=1
echo "named join returned"
echo >"$gate"
joined || status=1
exit "$status"
RUN
# A run of its own, with its own table, even when a step of a run outside runs this test.
# The limit only ends a join that waits for a step it was not asked to.
output="$(env -u QM_STEPS_FILE -u QM_STEP_PREFIX timeout 120 bash "$scratch/run.sh" "$source_root" "$scratch/ended" "$scratch/gate" 2>&1)"
status=$?
echo "$output"

failures=0
expect() {
    if eval "$2"; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        failures=$((failures + 1))
    fi
}
row() { grep -E "^ *$1 " <<<"$output"; }
# The table's columns: the name in 44 characters, then wall and CPU in 9 each.
cpu_of() { row "$1" | awk '{ print substr($0, 56, 9) + 0 }'; }
expect "the run fails with the step beside" '[ "$status" -ne 0 ]'
expect "the step beside shows its output under its name" \
    'grep -A1 "^== busy beside (ran beside the steps above)" <<<"$output" | grep -q "^from-beside$"'
expect "a named join waits for that step alone, and the last join for the rest" \
    'tr "\n" " " <<<"$output" | grep -q "== busy beside .*named join returned.*== gated beside (ran beside the steps above) from-gated"'
expect "the step beside has its own row, failed" 'row "busy beside" | grep -q "failed (3)"'
expect "the step beside is charged its CPU" 'awk -v c="$(cpu_of "busy beside")" "BEGIN { exit !(c >= 0.3) }"'
expect "the waiting step is not charged for it" \
    'awk -v w="$(cpu_of waiting)" -v c="$(cpu_of "busy beside")" "BEGIN { exit !(w < c / 2) }"'
expect "the whole run holds both" \
    'awk -v w="$(cpu_of "whole run")" -v c="$(cpu_of "busy beside")" "BEGIN { exit !(w >= c) }"'
[ "$failures" -eq 0 ]
