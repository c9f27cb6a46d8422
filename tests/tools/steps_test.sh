#!/usr/bin/env bash
# tools/steps.sh: a step run `beside` another is shown and counted once, with
# its own CPU time and its own result, and a step that ran while it ended is
# not charged for it.
set -uo pipefail
source_root="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

mkfifo "$scratch/ended"
cat >"$scratch/run.sh" <<'RUN'
set -euo pipefail
source "$1/tools/steps.sh"
ended="$2"
burn='BEGIN { for (i = 0; i < 4e7; i++) x += i }'
beside "$2.log" "busy beside" bash -c "echo from-beside; awk '$burn'; echo >'$ended'; exit 3"
# Blocks, spending nothing, until the step beside ends, so that this shell reaps it meanwhile.
step "waiting" bash -c "read -r _ <'$ended'; sleep 0.5"
status=0
joined || status=1
exit "$status"
RUN
# A run of its own, with its own table, even when a step of a run outside runs this test.
output="$(env -u QM_STEPS_FILE -u QM_STEP_PREFIX bash "$scratch/run.sh" "$source_root" "$scratch/ended" 2>&1)"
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
expect "the step beside has its own row, failed" 'row "busy beside" | grep -q "failed (3)"'
expect "the step beside is charged its CPU" 'awk -v c="$(cpu_of "busy beside")" "BEGIN { exit !(c >= 0.3) }"'
expect "the waiting step is not charged for it" \
    'awk -v w="$(cpu_of waiting)" -v c="$(cpu_of "busy beside")" "BEGIN { exit !(w < c / 2) }"'
expect "the whole run holds both" \
    'awk -v w="$(cpu_of "whole run")" -v c="$(cpu_of "busy beside")" "BEGIN { exit !(w >= c) }"'
[ "$failures" -eq 0 ]
