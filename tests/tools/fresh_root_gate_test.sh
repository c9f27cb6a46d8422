#!/usr/bin/env bash
# The gate that runs the fresh-root check in CI, on a copy of the set-up files:
# the recorded digest lets the run through without the check; any change to a
# set-up file without a newly recorded digest fails, with the check run and
# whether it passed or not; `record` writes the digest only after a passing check.
set -uo pipefail
source_root="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

passes=0
failures=0
check() { # check NAME COMMAND...
    if "${@:2}"; then passes=$((passes + 1)); else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

copy="$scratch/project"
mkdir -p "$copy/tools" "$copy/web" "$copy/.ci"
cp "$source_root"/tools/setup*.sh "$source_root/tools/apt-packages.txt" "$source_root/tools/node-env.sh" \
    "$source_root/tools/fresh-root-gate.sh" "$copy/tools/"
cp "$source_root/web/package.json" "$source_root/web/package-lock.json" "$copy/web/"
cp "$source_root/.ci/run" "$copy/.ci/"
git -C "$copy" init -q && git -C "$copy" add -A && git -C "$copy" -c user.name=t -c user.email=t@t commit -qm set-up
export QM_SETUP_ROOT="$copy"
gate() { # gate CHECK-COMMAND: the gate's status, its output in $scratch/out
    QM_FRESH_CHECK="$1" bash "$copy/tools/fresh-root-gate.sh" gate >"$scratch/out" 2>&1
}
ran_check() { [ -e "$scratch/ran" ]; }

# Nothing recorded yet: the check runs, passes, and the gate still fails.
rm -f "$scratch/ran"
gate "touch '$scratch/ran'"
check "no digest recorded: the gate fails" test $? -eq 1
check "no digest recorded: the check ran" ran_check
check "the failure says how to record" grep -q "fresh-root-gate.sh record" "$scratch/out"

# Recorded after a passing check: the gate lets the run through without it.
QM_FRESH_CHECK=true bash "$copy/tools/fresh-root-gate.sh" record >/dev/null
check "record writes the digest" test -s "$copy/tools/fresh-root.digest"
rm -f "$scratch/ran"
gate "touch '$scratch/ran'"
check "the recorded set-up passes the gate" test $? -eq 0
check "the recorded set-up runs no check" test ! -e "$scratch/ran"

# Each set-up file changed in turn fails the gate, the check run.
for file in tools/apt-packages.txt tools/setup.sh tools/setup-node.sh tools/node-env.sh web/package.json \
    web/package-lock.json .ci/run; do
    cp "$copy/$file" "$scratch/saved"
    echo "# changed" >>"$copy/$file"
    rm -f "$scratch/ran"
    gate "touch '$scratch/ran'"
    check "$file changed: the gate fails" test $? -eq 1
    check "$file changed: the check ran" ran_check
    cp "$scratch/saved" "$copy/$file"
done
# A new set-up script counts as a change; a file the gate does not read does not.
echo "true" >"$copy/tools/setup-extra.sh"
gate true
check "a new set-up script fails the gate" test $? -eq 1
rm "$copy/tools/setup-extra.sh"
echo "notes" >"$copy/tools/README.txt"
gate true
check "another file leaves the gate open" test $? -eq 0

# A failing check records nothing and says it failed.
echo "# changed" >>"$copy/tools/apt-packages.txt"
git -C "$copy" -c user.name=t -c user.email=t@t commit -qam change
before="$(cat "$copy/tools/fresh-root.digest")"
QM_FRESH_CHECK=false bash "$copy/tools/fresh-root-gate.sh" record >/dev/null 2>&1
check "a failing check: record fails" test $? -ne 0
check "a failing check: the old digest stays" test "$(cat "$copy/tools/fresh-root.digest")" = "$before"
gate false
check "a failing check: the gate fails" test $? -eq 1
check "a failing check: the gate says so" grep -q "the check failed" "$scratch/out"

# record refuses a set-up not committed: the check clones HEAD, not the work tree.
echo "# not committed" >>"$copy/tools/setup.sh"
QM_FRESH_CHECK=true bash "$copy/tools/fresh-root-gate.sh" record >/dev/null 2>&1
check "an uncommitted set-up is not recorded" test $? -eq 2

# The repository's own record matches its set-up: a set-up change without its
# digest fails here already, before CI would run the check.
QM_SETUP_ROOT="$source_root" bash "$source_root/tools/fresh-root-gate.sh" print >"$scratch/now"
check "this checkout's digest is recorded" test "$(cat "$scratch/now")" = "$(cat "$source_root/tools/fresh-root.digest" 2>/dev/null)"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
