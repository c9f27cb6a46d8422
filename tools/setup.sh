#!/usr/bin/env bash
# Installs what the project needs on Debian 12: the packages of the named
# sections of tools/apt-packages.txt that are missing and, for a build, a Node
# that web/package.json accepts (tools/setup-node.sh).
#   tools/setup.sh [runtime] [build] [test]      (none named: all three)
# Runs apt-get only when something is missing, so repeated runs are quick.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
list="$here/apt-packages.txt"

purposes=("$@")
[ "${#purposes[@]}" -gt 0 ] || purposes=(runtime build test)
for purpose in "${purposes[@]}"; do
    grep -qx "\[$purpose\]" "$list" || { echo "setup: no section [$purpose] in tools/apt-packages.txt" >&2; exit 2; }
done

# Prints the packages of the asked sections; a package above every section is a
# fault of the list, not something to guess a purpose for.
wanted_packages() {
    awk -v asked=" ${purposes[*]} " '
        { sub(/#.*/, ""); gsub(/[[:space:]]/, "") }
        $0 == "" { next }
        /^\[.*\]$/ { section = substr($0, 2, length($0) - 2); next }
        section == "" { printf "setup: tools/apt-packages.txt:%d: %s is in no section\n", NR, $0 > "/dev/stderr"; bad = 1; next }
        index(asked, " " section " ") { print }
        END { exit bad }' "$list"
}
wanted_text="$(wanted_packages)"
mapfile -t wanted < <(printf '%s\n' "$wanted_text" | grep -v '^$' | sort -u)

missing=()
for pkg in "${wanted[@]}"; do
    status="$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)"
    [ "$status" = "installed" ] || missing+=("$pkg")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# apt_install PACKAGE...: installs them, or names in one line what could not be had.
apt_install() {
    local log
    log="$(mktemp)"
    if "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "$@" 2>&1 | tee "$log"; then
        rm -f "$log"
        return 0
    fi
    # apt-get names the archive it could not fetch (…/pool/main/f/foo/foo_1.2_amd64.deb)
    # or the package it does not know; the line names those, else everything asked.
    local failed
    failed="$(sed -n -e 's|.*Failed to fetch .*/\([^/_]*\)_[^/]*\.deb.*|\1|p' \
        -e 's/.*Unable to locate package \(.*\)$/\1/p' "$log" | sort -u | tr '\n' ' ')"
    rm -f "$log"
    echo "setup: could not get the Debian package(s) ${failed:-$*}(apt-get install failed)" >&2
    return 1
}

if [ "${#missing[@]}" -gt 0 ]; then
    echo "[setup] installing: ${missing[*]}"
    # Without the registry the lists stay as they were and the install names what it could not fetch.
    "${sudo_cmd[@]}" apt-get update -q || true
    apt_install "${missing[@]}"
fi

case " ${purposes[*]} " in
    *" build "*) QM_APT_INSTALL=1 bash "$here/setup-node.sh" ;;
esac
