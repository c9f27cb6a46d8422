#!/usr/bin/env bash
# Sets everything up and runs every test: the native tests, the core and host
# tests again under AddressSanitizer + UndefinedBehaviorSanitizer, the dispatch
# fuzzer and the pages. Stops when the native build or tests fail; ends with
# the table of each step's wall and CPU time.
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
step "native: tests" ctest_counted --test-dir build --output-on-failure -j "$jobs"

# The pages (the page tests and the typing lanes) mostly wait on browsers and
# keep about two cores busy. With four cores or more they run beside the
# sanitizer and fuzzer steps; on two, running beside those would starve the
# browsers, so they come last.
status=0
pages=
if [ -f web/package.json ]; then
    pages=last
    if [ "$jobs" -ge 4 ]; then
        beside build/pages.log "pages" bash tools/test-web.sh
        pages=beside
    fi
fi

echo "== native tests under AddressSanitizer + UndefinedBehaviorSanitizer"
sanitized_tests() {
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$root/tools/lsan.supp" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest_counted --test-dir build-asan --output-on-failure -j "$jobs"
}
if step "sanitizers: build" bash tools/build.sh build-asan -DQM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug; then
    step "sanitizers: tests" sanitized_tests || status=1
else
    status=1
fi

echo "== dispatch fuzzer"
# A minute of one core, whatever the load: it runs beside the pages.
if step "fuzzer: build" env QM_BUILD_TARGET=fuzz_dispatch \
    bash tools/build.sh build-fuzz -DQM_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang; then
    beside build-fuzz/fuzz.log "fuzzer: 60 s" bash tools/fuzz.sh build-fuzz 60
else
    status=1
fi

if [ "$pages" = last ]; then
    echo "== pages"
    step "pages" bash tools/test-web.sh || status=1
fi
joined || status=1
exit "$status"
