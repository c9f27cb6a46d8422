#!/usr/bin/env bash
# Tries the README's two commands the way a new user would: makes a minimal
# Debian 12 root with debootstrap, puts a clean clone of the current commit in
# it and, inside it with chroot, runs the start command until the main window
# is up (then stops it) and the test command. Prints each step's time.
#   tools/fresh-debian.sh [--start-only] [--keep]
# Needs root and debootstrap (bash tools/setup.sh test). Only the downloads are
# kept between runs (QM_FRESH_CACHE, default /var/tmp/quillmere-fresh-debian):
# debootstrap's package tarball, apt's and npm's caches. The root is made anew
# every time, so every install step runs. --keep leaves the root in place.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

start_only=0
keep=0
for arg in "$@"; do
    case "$arg" in
        --start-only) start_only=1 ;;
        --keep) keep=1 ;;
        *) echo "usage: tools/fresh-debian.sh [--start-only] [--keep]" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "fresh-debian: debootstrap is missing: bash tools/setup.sh test installs it" >&2; exit 2; }

cache="${QM_FRESH_CACHE:-/var/tmp/quillmere-fresh-debian}"
mkdir -p "$cache/apt-archives/partial" "$cache/npm"
work="$(mktemp -d /var/tmp/quillmere-fresh-root.XXXXXX)"
fs="$work/root"
commit="$(git -C "$root" rev-parse HEAD)"
# The mirror this machine's own packages come from.
mirror="$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)"
[ -n "$mirror" ] || mirror="$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)"
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

mounted=()
mount_in() { # mount_in TARGET MOUNT-ARGS...: mounted under the root, unmounted on exit
    local target="$fs$1"
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}
stop_root_processes() { # stop_root_processes SIGNAL: to every process running inside the root
    local pid
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$fs" ]; then kill "-$1" "$pid" 2>/dev/null || true; fi
    done
}
# Nothing may stay mounted: a bind of /dev left under the root would let the
# removal below reach the machine's own /dev.
cleanup() {
    local status=$? i
    stop_root_processes KILL
    sleep 0.2
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || true
    done
    if grep -q " $fs[/ ]" /proc/mounts || grep -q " $fs\$" /proc/mounts; then
        echo "fresh-debian: mounts are left under $fs; not removing it" >&2
        [ "$status" -ne 0 ] || status=1
    elif [ "$keep" -eq 1 ]; then
        echo "fresh-debian: the root stays in $fs"
    else
        rm -rf --one-file-system "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

times=()
step_start=0
begin() { step_start=$SECONDS; echo "== $1"; }
end() { times+=("$(printf '%-44s %4d s' "$1" $((SECONDS - step_start)))"); }
report() {
    echo "== times (commit ${commit:0:12}, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
    printf '  %s\n' "${times[@]}"
}

begin "debootstrap --variant=minbase bookworm ($mirror)"
# debootstrap's downloads are kept as one tarball, fetched again after a week so
# the base stays near the archive's; the root is unpacked anew from it each time.
tarball="$cache/bookworm-minbase.tgz"
if [ ! -s "$tarball" ] || [ -n "$(find "$tarball" -mtime +7)" ]; then
    debootstrap --variant=minbase --make-tarball="$tarball.tmp" bookworm "$work/tarball" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -n 20 "$work/debootstrap.log"; echo "fresh-debian: debootstrap could not fetch bookworm from $mirror" >&2; exit 1; }
    mv "$tarball.tmp" "$tarball"
    rm -rf --one-file-system "$work/tarball"
fi
debootstrap --variant=minbase --unpack-tarball="$tarball" bookworm "$fs" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; echo "fresh-debian: debootstrap failed" >&2; exit 1; }
end "debootstrap (minbase root)"

begin "clean clone of ${commit:0:12}"
git clone --quiet --no-hardlinks --no-checkout "$root" "$fs/srv/quillmere"
git -C "$fs/srv/quillmere" checkout --quiet --detach "$commit"
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "(changes not committed in $root are not in the clone)"
fi
# The machine's own package sources, resolver and certificates: the root reaches
# the registries the way the machine does. update-ca-certificates rewrites the
# bundle when ca-certificates installs, so Node reads a copy of its own.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    cp /etc/apt/sources.list.d/debian.sources "$fs/etc/apt/sources.list.d/"
    : >"$fs/etc/apt/sources.list"
fi
cp -L /etc/resolv.conf "$fs/etc/resolv.conf"
mkdir -p "$fs/etc/ssl/certs"
cp /etc/ssl/certs/ca-certificates.crt "$fs/etc/ssl/certs/ca-certificates.crt"
cp /etc/ssl/certs/ca-certificates.crt "$fs/etc/ssl/machine-ca-certificates.crt"
mount_in /proc -t proc proc
mount_in /sys --rbind /sys
mount --make-rslave "$fs/sys"
mount_in /dev --rbind /dev
mount --make-rslave "$fs/dev"
mount_in /var/cache/apt/archives --bind "$cache/apt-archives"
mount_in /root/.npm --bind "$cache/npm"
end "clone, resolver, certificates, mounts"

in_root() { # in_root COMMAND-STRING: runs it in the clone, as a login on a fresh machine would
    ${exec_in_root:+exec} chroot "$fs" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb CI="${CI:-}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        NODE_EXTRA_CA_CERTS=/etc/ssl/machine-ca-certificates.crt \
        bash -c "cd /srv/quillmere && $1"
}

# The start command runs in the background; the step ends when the main window
# is mapped on the headless display it made (the only X server in the root).
begin "bash tools/start.sh, until the window is up"
start_log="$work/start.log"
# exec all the way down: $! is start.sh itself, which setsid makes the leader of
# a process group of its own (a background job is no group leader, so setsid
# does not fork).
(exec_in_root=1 in_root 'exec setsid bash tools/start.sh') >"$start_log" 2>&1 &
start_pid=$!
window_up() {
    in_root 'for s in /tmp/.X11-unix/X*; do
        [ -S "$s" ] || continue
        xwininfo -display ":${s##*X}" -name Quillmere 2>/dev/null | grep -q IsViewable && exit 0
    done; exit 1' 2>/dev/null
}
marks=()
deadline=$((SECONDS + 3600))
up=0
while kill -0 "$start_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    # start.sh announces its phases; each is timed from here.
    while read -r line; do
        case " ${marks[*]} " in *" $line "*) ;; *) marks+=("$line"); times+=("$(printf '  %-42s at %4d s' "$line" $((SECONDS - step_start)))") ;; esac
    done < <(sed -n 's/^\[start\] \([a-z-]*\).*/\1/p' "$start_log")
    if [ -x "$fs/srv/quillmere/build/app/quillmere" ] && window_up; then
        up=1
        break
    fi
    sleep 1
done
if [ "$up" -ne 1 ]; then
    tail -n 40 "$start_log"
    echo "fresh-debian: the start command did not bring up the window" >&2
    report
    exit 1
fi
end "start command: window up"
# The program gets the SIGTERM a person's would send, and everything start.sh
# started goes with it.
if [ "$(ps -o pgid= -p "$start_pid" 2>/dev/null | tr -d ' ')" = "$start_pid" ]; then
    kill -TERM -- "-$start_pid" 2>/dev/null || true
else
    stop_root_processes TERM
fi
for _ in $(seq 1 100); do kill -0 "$start_pid" 2>/dev/null || break; sleep 0.1; done
stop_root_processes KILL
wait "$start_pid" 2>/dev/null || true

if [ "$start_only" -eq 0 ]; then
    begin "bash tools/test.sh"
    status=0
    in_root 'bash tools/test.sh' >"$work/test.log" 2>&1 || status=$?
    tail -n 30 "$work/test.log"
    end "test command (status $status)"
    cp "$work/test.log" "$cache/last-test.log"
    if [ "$status" -ne 0 ]; then
        report
        echo "fresh-debian: the test command failed in the fresh root (log: $cache/last-test.log)" >&2
        exit 1
    fi
fi
report
