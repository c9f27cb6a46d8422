#!/usr/bin/env bash
# Builds the front end into web/dist (index.html, capture.html, export.html),
# installing the locked npm dependencies first when they are missing or stale.
# Does nothing when web/dist is newer than every file the pages are built from
# (--force builds all the same), so the program's build can call it every time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=node-env.sh
source "$root/tools/node-env.sh"
cd "$root/web"

# Written after a build that finished; vite empties web/dist first, so a build
# that stopped part way leaves none.
stamp=dist/.built
# What the pages are built from: everything under web/ but the tests, the
# command-line tools and what npm, vite and the test runners write. Folders
# count too: a removed or renamed file makes its folder newer.
changed_since_build() {
    find . -mindepth 1 \( -path ./node_modules -o -path ./dist -o -path ./test -o -path ./tools -o -path ./.cache \
        -o -name test-results -o -name playwright-report \) -prune -o -newer "$stamp" -print -quit
}
if [ "${1:-}" != --force ] && [ -f "$stamp" ] && [ -z "$(changed_since_build)" ]; then
    exit 0
fi

if ! qm_node_fits; then
    echo "build-web: node $(node --version 2>/dev/null || echo missing) is older than web/package.json asks (>=$(qm_node_wanted)): run bash tools/setup.sh" >&2
    exit 1
fi

# npm ci records the lock it installed in node_modules/.package-lock.json.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    echo "== npm ci"
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
fi

echo "== building web/dist"
npm run build
touch "$stamp"
