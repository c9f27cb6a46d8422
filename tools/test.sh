#!/usr/bin/env bash
# Sets everything up and runs every test: the native tests, the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the dispatch fuzzer, and the pages.
# Stops at the first failing step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

bash tools/setup.sh runtime build test
# shellcheck source=node-env.sh
source tools/node-env.sh

echo "== native tests"
bash tools/build.sh build -DQM_TESTS=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== native tests under AddressSanitizer + UndefinedBehaviorSanitizer"
bash tools/build.sh build-asan -DQM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$root/tools/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== dispatch fuzzer"
bash tools/build.sh build-fuzz -DQM_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
bash tools/fuzz.sh build-fuzz 60

if [ -f web/package.json ]; then
    echo "== pages"
    bash tools/test-web.sh
fi
