#!/usr/bin/env bash
# Builds a release and packs its program folder:
#   tools/package.sh [OUT_DIR]   → OUT_DIR/quillmere-<version>-linux-<arch>.tar.gz (default: dist/)
# Unpacked, `bash Quillmere/install.sh` installs it for one user without root.
# With MINISIGN_SECRET_KEY set to a minisign secret key file, also signs it
# (the .minisig beside it) with the trusted comment the updater requires, and
# prints the manifest for this platform. With QM_BUILD_DIR set, packs that
# existing build tree instead of making a Release build. docs/updater.md has the rest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mkdir -p "${1:-$root/dist}" && cd "${1:-$root/dist}" && pwd)"
if [ -n "${QM_BUILD_DIR:-}" ]; then
    build="$(cd "$QM_BUILD_DIR" && pwd)"
else
    build="$root/build-package"
    [ -f "$root/web/dist/index.html" ] || bash "$root/tools/build-web.sh"
    # Only what the release holds: the tests and benchmarks stay out.
    bash "$root/tools/build.sh" build-package -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF
fi
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
cmake --install "$build" --prefix "$staging/Quillmere" >/dev/null
# Installing for one user, and removing that again: install.sh stays in the
# installed program folder beside uninstall.sh, and an update brings both anew.
install -m 755 "$root/data/install.sh" "$root/data/uninstall.sh" "$staging/Quillmere/"

version="$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$staging/Quillmere/bundle.json")"
platform="$(sed -n 's/.*"platform": *"\([^"]*\)".*/\1/p' "$staging/Quillmere/bundle.json")"
name="quillmere-$version-$platform.tar.gz"
# Owner and group are not kept: the updater never restores them.
tar -C "$staging" --owner=0 --group=0 --numeric-owner -czf "$out/$name" Quillmere
echo "$out/$name"

if [ -n "${MINISIGN_SECRET_KEY:-}" ]; then
    minisign -S -s "$MINISIGN_SECRET_KEY" -m "$out/$name" -x "$out/$name.minisig" \
        -t "file:$name version:$version"
    size="$(stat -c %s "$out/$name")"
    signature="$(awk '{ gsub(/\\/, "\\\\"); gsub(/"/, "\\\""); printf "%s\\n", $0 }' "$out/$name.minisig")"
    printf '{\n  "version": "%s",\n  "platforms": {\n    "%s": {\n      "url": "https://HOST/downloads/%s",\n      "signature": "%s",\n      "size": %s\n    }\n  }\n}\n' \
        "$version" "$platform" "$name" "$signature" "$size"
fi
