# Sourced by .ci/run, tools/test.sh and tools/test-web.sh: `step NAME COMMAND...`
# runs one step and notes its wall time and the CPU time of everything it ran.
# The outermost script that sources this owns the record and prints the table
# when it exits, passed or failed; the scripts it runs add their rows to it,
# indented under the step that ran them, so .ci/run's table holds
# tools/test.sh's steps too.
# shellcheck shell=bash

if [ -z "${QM_STEPS_FILE:-}" ]; then
    QM_STEPS_FILE="$(mktemp /tmp/quillmere-steps.XXXXXX)"
    export QM_STEPS_FILE
    qm_steps_owner=1
    qm_steps_started="$(date +%s.%N)"
    trap 'qm_steps_table' EXIT
fi

# This shell's scratch files are "$QM_STEPS_FILE.$BASHPID.*": a script run by
# a step sources this too, and steps run `beside` each other in subshells.

# The user and system seconds of this shell's finished children, summed. `times`
# is read in this shell: a subshell would count only its own children.
qm_children_cpu() {
    times >"$QM_STEPS_FILE.$BASHPID.times"
    awk 'NR == 2 {
        total = 0
        for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
        printf "%.1f\n", total }' "$QM_STEPS_FILE.$BASHPID.times"
}

qm_seconds_since() {
    awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'
}

# counted PASSED FAILED: adds a runner's counts to the run's closing line.
counted() {
    printf '%s %s\n' "$1" "$2" >>"$QM_STEPS_FILE.counts"
}

# ctest_counted ARGS...: ctest, with its counts added; answers ctest's status.
ctest_counted() {
    local log status=0
    log="$(mktemp)"
    ctest "$@" 2>&1 | tee "$log"
    status="${PIPESTATUS[0]}"
    # "100% tests passed, 0 tests failed out of 431"
    local line
    line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
    rm -f "$log"
    if [ -n "$line" ]; then
        local failed total
        failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
        total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")"
        counted $((total - failed)) "$failed"
    else
        counted 0 1
    fi
    return "$status"
}

# step NAME COMMAND...: runs COMMAND, adds a row, answers COMMAND's status.
step() {
    local name="$1"
    shift
    local started status=0 scratch="$QM_STEPS_FILE.$BASHPID.step"
    started="$(date +%s.%N)"
    # COMMAND runs in a subshell that reads its own children's CPU: this
    # shell's count would also take in the steps `beside` that end meanwhile.
    (
        code=0
        QM_STEP_PREFIX="${QM_STEP_PREFIX:-}  " "$@" || code=$?
        qm_children_cpu >"$scratch"
        exit "$code"
    ) || status=$?
    printf '%s\t%s\t%s\t%s\n' "${QM_STEP_PREFIX:-}$name" "$(qm_seconds_since "$started")" \
        "$(cat "$scratch" 2>/dev/null || echo "?")" \
        "$([ "$status" -eq 0 ] && echo ok || echo "failed ($status)")" >>"$QM_STEPS_FILE"
    return "$status"
}

# beside LOG NAME COMMAND...: `step`, in the background, its output kept in LOG
# until `joined` shows it. For steps that spend their time waiting (on a
# browser, on real keys), so that the steps after them use the cores meanwhile.
qm_beside=()
beside() {
    local log="$1"
    shift
    (step "$@") >"$log" 2>&1 &
    qm_beside+=("$!" "$log" "$1")
}

# joined [NAME...]: waits for the steps run `beside` under those names (every
# one when none is named), shows each one's output, and answers whether all of
# them passed. The others go on.
joined() {
    local status=0 i name wanted left=()
    for ((i = 0; i < ${#qm_beside[@]}; i += 3)); do
        wanted=$(($# == 0))
        for name in "$@"; do
            [ "$name" = "${qm_beside[i + 2]}" ] && wanted=1
        done
        if [ "$wanted" -eq 0 ]; then
            left+=("${qm_beside[@]:i:3}")
            continue
        fi
        wait "${qm_beside[i]}" || status=1
        echo "== ${qm_beside[i + 2]} (ran beside the steps above)"
        cat "${qm_beside[i + 1]}"
    done
    qm_beside=("${left[@]}")
    return "$status"
}

qm_steps_table() {
    local status=$?
    [ -n "${qm_steps_owner:-}" ] || return "$status"
    local wall cpu scratch="$QM_STEPS_FILE.$BASHPID"
    wall="$(qm_seconds_since "$qm_steps_started")"
    qm_children_cpu >"$scratch.after"
    cpu="$(cat "$scratch.after")"
    echo
    echo "== steps (seconds; cpu: user + system of everything the step ran; a step's inner steps stand above it)"
    {
        printf 'step\twall\tcpu\tresult\n'
        cat "$QM_STEPS_FILE"
        printf 'whole run\t%s\t%s\t%s\n' "$wall" "$cpu" "$([ "$status" -eq 0 ] && echo ok || echo "failed ($status)")"
    } | awk -F '\t' '{ printf "%-44s %9s %9s  %s\n", $1, $2, $3, $4 }'
    # The run's one closing line, every runner's counts summed.
    if [ -s "$QM_STEPS_FILE.counts" ]; then
        awk '{ p += $1; f += $2 } END { printf "%d passed, %d failed\n", p, f }' "$QM_STEPS_FILE.counts"
    fi
    rm -f "$QM_STEPS_FILE" "$QM_STEPS_FILE".*
    return "$status"
}
