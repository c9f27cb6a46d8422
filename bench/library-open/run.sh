#!/usr/bin/env bash
# The real program on a large library: bash bench/library-open/run.sh [NOTES...]
# (default: 10000 100000). Builds the tree, makes each library with the search
# benchmark's generator (the same folders, reused), and starts the program on
# it QM_BENCH_RUNS times (default 5), each in a fresh home holding the library
# as hard links, on a private headless display. Prints the medians beside the
# peers and the targets. See README.md beside this script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../search/library.sh
source "$root/bench/search/library.sh"
build="$root/build"
seed=20240611
word=zephyrine
runs="${QM_BENCH_RUNS:-5}"
[ $# -gt 0 ] || set -- 10000 100000

if [ "${QM_DISPLAY_READY:-}" != 1 ]; then
    QM_BUILD_TARGET="${QM_BUILD_TARGET:-library_open_probe qm-op search_make_library}" bash "$root/tools/build.sh" build >/dev/null
    exec bash "$root/tools/with-display.sh" bash "${BASH_SOURCE[0]}" "$@"
fi

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# A figure's median over every line the runs printed for it.
figure() { awk -v name="$1" '$1 == name { print $2 }' "$2" | median; }
# Milliseconds one command takes, median of $runs, output dropped.
peer_ms() {
    local i start
    for i in $(seq 0 "$runs"); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        [ "$i" -eq 0 ] || echo $((($(date +%s%N) - start) / 1000000))
    done | median
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0 || a == "-") print "-"; else printf "%.2f\n", a / b }'; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The program's own baseline, on a library of 2 notes: what a size adds to the host
# is its peak less this one.
baseline_host=
baseline_first=
for notes in 2 "$@"; do
    lib="$(bench_library "$build" "$seed" "$notes")"
    json_mb=$("$build/tools/qm-op/qm-op" --root "$lib/Notes" treeList | wc -c | awk '{ printf "%.1f\n", $1 / 1048576 }')
    lines="$scratch/$notes"
    : >"$lines"
    load_before=$(cut -d' ' -f1 /proc/loadavg)
    for run in $(seq 1 "$runs"); do
        home="$scratch/home"
        mkdir -p "$home/.config/app.quillmere.desktop" "$home/run"
        chmod 700 "$home/run"
        # Past the first-start tour, which would hold every key the probe sends.
        printf '{"onboarded": true}\n' >"$home/.config/app.quillmere.desktop/settings.json"
        cp -al "$lib/Notes" "$home/.config/app.quillmere.desktop/Notes"
        HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
            XDG_RUNTIME_DIR="$home/run" "$build/bench/library-open/library_open_probe" "$word" $([ "$notes" = 2 ] && echo --start-only) >>"$lines" 2>"$scratch/stderr" \
            || { echo "run $run failed:" >&2; tail -20 "$scratch/stderr" >&2; exit 1; }
        rm -rf "$home"
    done
    load_after=$(cut -d' ' -f1 /proc/loadavg)

    walk_ms=$(peer_ms find "$lib/Notes" -mindepth 1 \( -name '.*' -o -name assets \) -prune -o -type f -name '*.md' -exec head -c 4096 {} +)
    rg_ms=$(peer_ms rg -i -F -l --no-ignore --iglob '*.md' --iglob '!.*' --glob '!assets' -- "$word" "$lib/Notes")
    first=$(figure first-row-ms "$lines")
    body=$(figure body-word-ms "$lines")
    host=$(figure host-peak-mb "$lines")
    host_loaded=$(figure host-peak-loaded-mb "$lines")
    if [ "$notes" = 2 ]; then
        baseline_host=$host_loaded
        baseline_first=$first
        echo "== 2 notes (the baseline), $runs runs, load $load_before: first row $(figure first-row-ms "$lines") ms" \
            "(page begun $(figure page-start-ms "$lines"), shell drawn $(figure shell-drawn-ms "$lines")), host peak $host_loaded MB," \
            "web process $(figure web-loaded-mb "$lines") MB"
        echo
        continue
    fi
    growth=$(awk -v a="$host_loaded" -v b="$baseline_host" 'BEGIN { printf "%.1f\n", a - b }')
    loaded=$(figure web-loaded-mb "$lines")
    after=$(figure web-after-keys-mb "$lines")
    echo "== $notes notes ($json_mb MB of listing JSON), $runs runs, load $load_before before, $load_after after"
    printf '%-34s %10s %10s %8s  %s\n' figure ours peer ratio target
    printf '%-34s %10s %10s %8s  %s\n' "first sidebar row, ms" "$first" "$walk_ms" "$(ratio "$first" "$walk_ms")" \
        "$([ "$notes" -ge 100000 ] && echo '<= 1500 ms' || echo '<= 1000 ms') (peer: find + head)"
    printf '%-34s %10s %10s %8s  %s\n' "  over the 2-note start, ms" "$(awk -v a="$first" -v b="$baseline_first" 'BEGIN { printf "%.1f\n", a - b }')" \
        "$baseline_first" - "$([ "$notes" -ge 100000 ] && echo '<= 1000 ms' || echo '<= 250 ms') (peer: the 2-note start's first row)"
    printf '%-34s %10s %10s %8s  %s\n' "whole listing drawn, ms" "$(figure listed-ms "$lines")" - - "(the newest note open, its row current)"
    printf '%-34s %10s %10s %8s  %s\n' "  of which: page begun, ms" "$(figure page-start-ms "$lines")" - - ""
    printf '%-34s %10s %10s %8s  %s\n' "  of which: shell drawn, ms" "$(figure shell-drawn-ms "$lines")" - - ""
    printf '%-34s %10s %10s %8s  %s\n' "filter key to echo, ms" "$(figure filter-echo-ms "$lines")" - - ""
    printf '%-34s %10s %10s %8s  %s\n' "filter key to filtered rows, ms" "$(figure filter-rows-ms "$lines")" - - "<= 50 ms"
    printf '%-34s %10s %10s %8s  %s\n' "Ctrl+K to palette, ms" "$(figure palette-ms "$lines")" - - "<= 100 ms"
    printf '%-34s %10s %10s %8s  %s\n' "body word found, ms" "$body" "$rg_ms" "$(ratio "$body" "$rg_ms")" "<= 1000 ms (peer: rg -l)"
    printf '%-34s %10s %10s %8s  %s\n' "host peak resident, MB" "$host" "$json_mb" "$(ratio "$host" "$json_mb")" "<= 2x the listing JSON"
    printf '%-34s %10s %10s %8s  %s\n' "host peak once loaded, MB" "$host_loaded" "$json_mb" "$(ratio "$host_loaded" "$json_mb")" ""
    printf '%-34s %10s %10s %8s  %s\n' "  its growth over 2 notes, MB" "$growth" "$json_mb" "$(ratio "$growth" "$json_mb")" "<= 3x the listing JSON"
    printf '%-34s %10s %10s %8s  %s\n' "web process after loading, MB" "$loaded" - - "<= 450 MB"
    printf '%-34s %10s %10s %8s  %s\n' "web process after 50 keys, MB" "$after" "$loaded" "$(ratio "$after" "$loaded")" "<= 1.10 of after loading"
    before_keys=$(figure web-before-keys-mb "$lines")
    printf '%-34s %10s %10s %8s  %s\n' "  after the palette, before keys" "$before_keys" "$loaded" "$(ratio "$before_keys" "$loaded")" ""
    printf '%-34s %10s %10s %8s  %s\n' "  the keys alone" "$after" "$before_keys" "$(ratio "$after" "$before_keys")" ""
    # The same three readings after a full collection of the page's objects: what the page keeps.
    loaded_kept=$(figure web-loaded-collected-mb "$lines")
    for point in loaded:"after loading" before-keys:"after the palette" after-keys:"after 50 keys"; do
        kept=$(figure "web-${point%%:*}-collected-mb" "$lines")
        printf '%-34s %10s %10s %8s  %s\n' "  collected, ${point#*:}" "$kept" "$loaded_kept" "$(ratio "$kept" "$loaded_kept")" \
            "JS heap $(figure "web-${point%%:*}-js-heap-mb" "$lines") MB"
    done
    echo
done
