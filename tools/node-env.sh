# Sourced by every script that runs Node or npm. Puts the project's own Node
# (tools/node/bin, which tools/setup-node.sh installs when the machine's Node is
# missing or older than web/package.json asks) first on PATH, and defines
# qm_node_fits. Sets no shell options of its own.
qm_tools_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
qm_node_dir="$qm_tools_dir/node"
if [ -x "$qm_node_dir/bin/node" ]; then
    case ":$PATH:" in
        *":$qm_node_dir/bin:"*) ;;
        *) PATH="$qm_node_dir/bin:$PATH"; export PATH ;;
    esac
fi

# The lowest Node version web/package.json's "engines" accepts (">=X.Y[.Z]").
qm_node_wanted() {
    sed -n 's/^ *"node": *">= *\([0-9][0-9.]*\)".*/\1/p' "$qm_tools_dir/../web/package.json" | head -n 1
}

# qm_node_fits [NODE]: true when that Node (default: the one on PATH) runs and
# is at least the version the pages ask for.
qm_node_fits() {
    local node="${1:-node}" want have
    want="$(qm_node_wanted)"
    [ -n "$want" ] || { echo "node-env: web/package.json names no \"node\": \">=…\" engine" >&2; return 2; }
    have="$("$node" --version 2>/dev/null)" || return 1
    have="${have#v}"
    printf '%s\n%s\n' "$want" "$have" | sort -V -C
}
