#!/usr/bin/env bash
# tools/build-web.sh on a copy of the tools and a small web/ folder, with an npm
# stand-in that logs each build: the pages are built again exactly when a file
# or folder they are built from changed, never for tests or tools, and a build
# that failed part way is not taken for a finished one.
set -uo pipefail
source_root="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
project="$scratch/project"
mkdir -p "$project/tools" "$project/web/main" "$project/web/test" "$project/web/node_modules" "$scratch/bin"
cp "$source_root/tools/build-web.sh" "$source_root/tools/node-env.sh" "$project/tools/"
printf '{\n  "engines": {\n    "node": ">=1.0"\n  }\n}\n' >"$project/web/package.json"
echo '{}' >"$project/web/package-lock.json"
echo '{}' >"$project/web/node_modules/.package-lock.json"
touch -d '1 hour ago' "$project/web/package-lock.json"
echo 'export {};' >"$project/web/main/a.ts"
echo 'export {};' >"$project/web/main/b.ts"
echo 'test' >"$project/web/test/a.test.ts"
# The stand-in empties dist as vite does, and fails when asked to.
cat >"$scratch/bin/npm" <<'NPM'
#!/bin/sh
[ "$1 $2" = "run build" ] || exit 0
echo build >>"$BUILD_LOG"
rm -rf dist && mkdir dist
[ -e "$FAIL_BUILD" ] && exit 1
echo '<html>' >dist/index.html
NPM
chmod +x "$scratch/bin/npm"
export PATH="$scratch/bin:$PATH" BUILD_LOG="$scratch/builds" FAIL_BUILD="$scratch/fail"

passes=0
failures=0
# After each build the tree is made older than its build, the build older than now: a
# change the next step makes is then newer than the build whatever the file system's
# clock resolution (a coarse clock gave a folder changed right after a build the build's
# very time, and the change went unseen).
age_tree() {
    local now
    now="$(date +%s)"
    find "$project/web" -exec touch -h -d "@$((now - 20))" {} +
    [ -e "$project/web/dist/.built" ] && touch -d "@$((now - 10))" "$project/web/dist/.built"
    return 0
}
# builds_after NAME EXPECTED COMMAND...: runs the command, then build-web.sh, and counts its builds.
builds_after() {
    local name="$1" expected="$2"
    shift 2
    "$@"
    : >"$BUILD_LOG"
    bash "$project/tools/build-web.sh" >/dev/null 2>&1
    age_tree
    local got
    got="$(wc -l <"$BUILD_LOG")"
    if [ "$got" -eq "$expected" ]; then passes=$((passes + 1)); else echo "FAILED: $name: $got builds, $expected expected"; failures=$((failures + 1)); fi
}
edit() { echo "// $RANDOM" >>"$1"; }

builds_after "first build" 1 true
builds_after "nothing changed" 0 true
builds_after "a page source edited" 1 edit "$project/web/main/a.ts"
builds_after "a page source removed" 1 rm "$project/web/main/b.ts"
builds_after "package.json edited" 1 edit "$project/web/package.json"
builds_after "a test edited" 0 edit "$project/web/test/a.test.ts"
builds_after "a failed build" 1 touch "$FAIL_BUILD" "$project/web/main/a.ts"
builds_after "after a failed build" 1 rm "$FAIL_BUILD"
builds_after "once finished" 0 true

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
