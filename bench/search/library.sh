# Sourced by the benchmarks' run.sh: `bench_library BUILD SEED NOTES` prints the
# folder of a generated library of NOTES notes, made once per seed and size in
# the temporary folder and reused afterwards (its Notes folder is the library).
# shellcheck shell=bash
bench_library() {
    local build="$1" seed="$2" notes="$3"
    local lib="${TMPDIR:-/tmp}/quillmere-bench-search-$seed-$notes"
    # A marker without its notes (a cleaned /tmp) makes the library again.
    if [ ! -f "$lib/complete" ] || [ ! -d "$lib/Notes" ]; then
        rm -rf "$lib"
        mkdir -p "$lib"
        "$build/bench/search/search_make_library" "$lib/Notes" "$notes" "$seed" >&2
        touch "$lib/complete"
    fi
    echo "$lib"
}
