#!/usr/bin/env bash
# `cmake --install` under a prefix whose name needs quoting: the desktop entry,
# the icon in every size and the AppStream metadata where desktop environments
# look for them, each passing its own validator, and the entry naming
# the program under that prefix.
#   layout.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build="$2"
source "$(dirname "${BASH_SOURCE[0]}")/entry.sh"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# CMake itself refuses a prefix with a backslash; every other character Exec quotes is here.
prefix="$scratch/Q's \"notes\" \$HOME \`x\` end"
cmake --install "$build" --prefix "$prefix" >/dev/null

id=app.quillmere.desktop
entry="$prefix/share/applications/$id"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"

check "the desktop entry is valid" desktop-file-validate "$entry"
check "the AppStream metadata is valid" appstreamcli validate --no-net --pedantic "$metainfo"
check "the scalable icon is the SVG" cmp -s "$source_dir/data/icons/$id.svg" "$prefix/share/icons/hicolor/scalable/apps/$id.svg"
for size in 16 22 24 32 48 64 128 256 512; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    check "the ${size}x${size} icon is a PNG of that size" test "$(identify -format '%m %wx%h' "$png" 2>/dev/null)" = "PNG ${size}x${size}"
done

check "Exec names the installed program" test "$(exec_program "$(exec_line "$entry")")" = "$prefix/bin/quillmere"
check "the New Capture action starts it with --capture" test "$(exec_line "$entry" new-capture)" = "$(exec_line "$entry") --capture"
check "the entry's icon is the installed icon's name" grep -qx "Icon=$id" "$entry"
version="$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$source_dir/config/quillmere.json" | head -n 1)"
newest="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)"
check "the newest release in the metadata ($newest) is the program's version ($version)" test "$newest" = "$version"

checks_passed
