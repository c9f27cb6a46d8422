#!/usr/bin/env bash
# Runs every front-end test: the install from the lock file and the build
# (tools/build-web.sh: each only where what it makes is missing or stale, so the
# program's build in the same run has done them), the unit tests (Vitest), and
# the page tests (Playwright on the system Chromium, against `vite preview` of
# the build), and the typing lanes in Chromium and WebKitGTK beside them. Ends
# with one "N passed, N failed" line.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=node-env.sh
source "$root/tools/node-env.sh"
# shellcheck source=steps.sh
source "$root/tools/steps.sh"
cd "$root/web"
mkdir -p .cache/reports
rm -f .cache/reports/unit.json .cache/reports/pages.json .cache/reports/typing-chromium.json .cache/reports/typing-webkitgtk.json
status=0
extra_failed=0

echo "== install and build"
built=1
step "pages: install and build" bash "$root/tools/build-web.sh" || built=0
if [ ! -f node_modules/.package-lock.json ]; then
    echo "0 passed, 1 failed"
    exit 1
fi

echo "== one copy of the shared editor packages"
if ! node -e '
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
'; then
    status=1
    extra_failed=$((extra_failed + 1))
fi

# Real keys in both engines: the typing table and a fixed sample of the
# type-and-delete property (npm run test:typing:all runs the whole corpus). The
# lanes mostly wait on the keys, so they run beside the steps below.
if [ "$built" -eq 1 ]; then
    beside .cache/reports/typing-chromium.log "pages: typing, Chromium" npx tsx test/typing/run.ts --engine chromium
    beside .cache/reports/typing-webkitgtk.log "pages: typing, WebKitGTK" \
        bash "$root/tools/with-display.sh" npx tsx test/typing/run.ts --engine webkitgtk
fi

echo "== type check"
if ! step "pages: type check" npm run -s typecheck; then
    status=1
    extra_failed=$((extra_failed + 1))
fi

echo "== unit tests"
step "pages: unit tests" npm test -- --reporter=default --reporter=json --outputFile=.cache/reports/unit.json || status=1

if [ "$built" -eq 1 ]; then
    echo "== page tests"
    QM_PREVIEW_PORT="$(node -e 'const s = require("node:net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });')"
    export QM_PREVIEW_PORT
    step "pages: page tests" env PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm run test:pages || status=1
    joined || status=1
else
    status=1
    extra_failed=$((extra_failed + 1))
fi

node -e '
const fs = require("node:fs");
const read = (file) => { try { return JSON.parse(fs.readFileSync(file, "utf8")); } catch { return null; } };
let passed = 0, failed = Number(process.argv[1]);
const unit = read(".cache/reports/unit.json");
if (unit) { passed += unit.numPassedTests; failed += unit.numFailedTests; }
const pages = read(".cache/reports/pages.json");
if (pages) { passed += pages.stats.expected; failed += pages.stats.unexpected + pages.stats.flaky; }
for (const engine of ["chromium", "webkitgtk"]) {
  const typing = read(`.cache/reports/typing-${engine}.json`);
  if (typing) { passed += typing.passed; failed += typing.failed; } else { failed += 1; }
}
console.log(`${passed} passed, ${failed} failed`);
' "$extra_failed" | tee .cache/reports/counts.txt
counted $(sed -E 's/([0-9]+) passed, ([0-9]+) failed/\1 \2/' .cache/reports/counts.txt)
exit $status
