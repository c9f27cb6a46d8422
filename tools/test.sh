#!/usr/bin/env bash
# Sets everything up and runs every test: the native tests, the core and host
# tests again under AddressSanitizer + UndefinedBehaviorSanitizer, the dispatch
# fuzzer beside the pages. On four cores or more the pages' typing lanes run
# beside the native steps. Stops at the first failing native step, once the
# steps beside it have ended; ends with the table of each step's wall and CPU
# time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"
# shellcheck source=steps.sh
source tools/steps.sh

step "set-up" bash tools/setup.sh runtime build test
# shellcheck source=node-env.sh
source tools/node-env.sh

echo "== native tests"
step "native: build" bash tools/build.sh build -DQM_TESTS=ON
# A display test (RESOURCE_GROUPS displays:1) keeps about two cores busy, the
# program and its web process: one display per two cores.
resources="$root/build/ctest-displays-wide.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"displays": [{"id": "0", "slots": %d}]}]}\n' \
    $((jobs >= 4 ? jobs / 2 : 1)) >"$resources"
native_tests=(ctest_counted --test-dir build --output-on-failure -j "$jobs" --resource-spec-file "$resources")
sanitizer_build=(bash tools/build.sh build-asan -DQM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
web=0
[ -f web/package.json ] && web=1
# A failing native step ends the run, once the steps beside it have ended.
stop() {
    joined || true
    exit 1
}
if [ "$jobs" -ge 4 ]; then
    # The native tests leave cores idle while their display tests wait on the
    # program: on four cores or more the sanitizer tree builds meanwhile, and
    # the typing lanes, which wait on real keys and need only the build above,
    # start now rather than last.
    [ "$web" -eq 0 ] || beside build/typing.log "pages: typing" bash tools/test-web.sh typing
    beside build/sanitizers-build.log "sanitizers: build" "${sanitizer_build[@]}"
    step "native: tests" "${native_tests[@]}" || stop
    joined "sanitizers: build" || stop
else
    step "native: tests" "${native_tests[@]}"
    step "sanitizers: build" "${sanitizer_build[@]}"
fi

echo "== native tests under AddressSanitizer + UndefinedBehaviorSanitizer"
# The save stress test runs in the plain tree only: a save shows its new file at
# the note's name for the few calls between the exchange and the swap back, a
# window no rename can close, and the sanitizers stretch each of those calls
# until a program reading the note then catches it often (README, "What it does
# not do"). Its save code runs under the sanitizers in the core rows.
sanitized_tests() {
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$root/tools/lsan.supp" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest_counted --test-dir build-asan --output-on-failure -j "$jobs" \
            --resource-spec-file "$resources" -E '^SaveStress\.'
}
step "sanitizers: tests" sanitized_tests || stop

echo "== dispatch fuzzer"
step "fuzzer: build" env QM_BUILD_TARGET=fuzz_dispatch \
    bash tools/build.sh build-fuzz -DQM_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    || stop
# A minute of one core, whatever the load: it runs beside the pages.
mkdir -p build-fuzz
beside build-fuzz/fuzz.log "fuzzer: 60 s" bash tools/fuzz.sh build-fuzz 60

status=0
if [ "$web" -eq 1 ]; then
    echo "== pages"
    if [ "$jobs" -ge 4 ]; then
        step "pages" bash tools/test-web.sh checks || status=1
    else
        step "pages" bash tools/test-web.sh || status=1
    fi
fi
joined || status=1
exit "$status"
