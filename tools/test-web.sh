#!/usr/bin/env bash
# Runs every front-end test: the install from the lock file and the build
# (tools/build-web.sh: each only where what it makes is missing or stale, so the
# program's build in the same run has done them), the unit tests (Vitest), and
# the page tests (Playwright on the system Chromium, against `vite preview` of
# the build), and the typing lanes in Chromium and WebKitGTK beside them. Ends
# with one "N passed, N failed" line.
#   tools/test-web.sh            everything
#   tools/test-web.sh typing     the typing lanes alone
#   tools/test-web.sh checks     everything but the typing lanes
# The lanes mostly wait on real keys: tools/test.sh starts them on their own,
# ahead of the rest, where it has the cores to spare.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-all}"
case "$mode" in
all) typing=1 checks=1 ;;
typing) typing=1 checks=0 ;;
checks) typing=0 checks=1 ;;
*)
    echo "usage: tools/test-web.sh [typing|checks]" >&2
    exit 2
    ;;
esac
# shellcheck source=node-env.sh
source "$root/tools/node-env.sh"
# shellcheck source=steps.sh
source "$root/tools/steps.sh"
cd "$root/web"
reports=()
[ "$typing" -eq 1 ] && reports+=(typing-chromium typing-webkitgtk)
[ "$checks" -eq 1 ] && reports+=(unit pages)
mkdir -p .cache/reports
for report in "${reports[@]}"; do
    rm -f ".cache/reports/$report.json"
done
status=0
extra_failed=0

echo "== install and build"
built=1
step "pages: install and build" bash "$root/tools/build-web.sh" || built=0
if [ ! -f node_modules/.package-lock.json ]; then
    echo "0 passed, 1 failed"
    exit 1
fi

# One copy of each package the editor and the Markdown reader share: two would
# each hold their own node types and rules.
one_copy_of_shared_packages() {
    node -e '
const { execFileSync } = require("node:child_process");
let bad = 0;
for (const name of ["prosemirror-model", "markdown-it"]) {
  const tree = JSON.parse(execFileSync("npm", ["ls", name, "--all", "--json"], { encoding: "utf8" }));
  const versions = new Set();
  const walk = (node) => {
    for (const [dep, child] of Object.entries(node.dependencies ?? {})) {
      if (dep === name && child.version) versions.add(child.version);
      walk(child);
    }
  };
  walk(tree);
  console.log(`${name}: ${[...versions].join(", ") || "missing"}`);
  if (versions.size !== 1) bad += 1;
}
process.exit(bad);
'
}

# Real keys in both engines: the typing table and a fixed sample of the
# type-and-delete property (npm run test:typing:all runs the whole corpus). The
# lanes mostly wait on the keys, so they run beside the steps after them.
typing_lanes() {
    beside .cache/reports/typing-chromium.log "pages: typing, Chromium" npx tsx test/typing/run.ts --engine chromium
    beside .cache/reports/typing-webkitgtk.log "pages: typing, WebKitGTK" \
        bash "$root/tools/with-display.sh" npx tsx test/typing/run.ts --engine webkitgtk
}

checks() {
    echo "== one copy of the shared editor packages"
    if ! one_copy_of_shared_packages; then
        status=1
        extra_failed=$((extra_failed + 1))
    fi
    echo "== type check"
    if ! step "pages: type check" npm run -s typecheck; then
        status=1
        extra_failed=$((extra_failed + 1))
    fi
    echo "== unit tests"
    step "pages: unit tests" npm test -- --reporter=default --reporter=json --outputFile=.cache/reports/unit.json || status=1
    [ "$built" -eq 1 ] || return 0
    echo "== page tests"
    QM_PREVIEW_PORT="$(node -e 'const s = require("node:net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });')"
    export QM_PREVIEW_PORT
    step "pages: page tests" env PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm run test:pages || status=1
}

[ "$typing" -eq 1 ] && [ "$built" -eq 1 ] && typing_lanes
[ "$checks" -eq 1 ] && checks
joined || status=1
[ "$built" -eq 1 ] || { status=1; extra_failed=$((extra_failed + 1)); }

node -e '
const fs = require("node:fs");
const read = (file) => { try { return JSON.parse(fs.readFileSync(file, "utf8")); } catch { return null; } };
// Passed and failed of each report; a typing lane that wrote none counts as one failure.
const counts = {
  unit: (r) => [r.numPassedTests, r.numFailedTests],
  pages: (r) => [r.stats.expected, r.stats.unexpected + r.stats.flaky],
  "typing-chromium": (r) => [r.passed, r.failed],
  "typing-webkitgtk": (r) => [r.passed, r.failed],
};
let passed = 0, failed = Number(process.argv[1]);
for (const name of process.argv.slice(2)) {
  const report = read(`.cache/reports/${name}.json`);
  if (report) {
    const [p, f] = counts[name](report);
    passed += p;
    failed += f;
  } else if (name.startsWith("typing-")) {
    failed += 1;
  }
}
console.log(`${passed} passed, ${failed} failed`);
' "$extra_failed" "${reports[@]}" | tee ".cache/reports/counts-$mode.txt"
counted $(sed -E 's/([0-9]+) passed, ([0-9]+) failed/\1 \2/' ".cache/reports/counts-$mode.txt")
exit $status
