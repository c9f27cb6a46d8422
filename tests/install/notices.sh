#!/usr/bin/env bash
# The npm part of the third-party notices, from Vite's licence list: one
# heading per package in the list's order, the licence text fenced with four
# backticks (texts hold fences of three), and a package without identifier or
# text still listed.
#   notices.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/licences.json" <<'JSON'
[
  {"name": "@a/b", "version": "1.0.0"},
  {"name": "zod", "version": "4.0.0", "identifier": "MIT", "text": "MIT License;\n\n```js\nx \\ y\n```\n[ok]"}
]
JSON
cmake -DPROGRAM=/bin/true -DNPM_NOTICES="$scratch/licences.json" -DOUTPUT="$scratch/notices.md" \
    -P "$source_dir/tools/third-party-notices.cmake"
expected='## npm packages in the pages

### @a/b 1.0.0

Licence: see the package

The package ships no licence file.

### zod 4.0.0

Licence: MIT

````text
MIT License;

```js
x \ y
```
[ok]
````'
actual="$(sed -n '/^## npm packages in the pages$/,$p' "$scratch/notices.md")"
if [ "$actual" != "$expected" ]; then
    diff -u <(printf '%s\n' "$expected") <(printf '%s\n' "$actual")
    exit 1
fi
echo "ok: the npm notices"
