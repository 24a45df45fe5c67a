#!/usr/bin/env bash
# Installs the Node.js packages that the client checks load (graphene-pk11
# and its native binding, at the versions locked in tests/clients/node) into
# DIR/node_modules. npm keeps its cache in DIR too, so nothing outside DIR
# changes. A DIR that already holds these versions is left as it is.
#   install-node-packages.sh DIR
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/../tests/clients/node" && pwd)
mkdir -p "$1"
dir=$(cd "$1" && pwd)

if cmp -s "$source_dir/package-lock.json" "$dir/package-lock.json" &&
   [ -e "$dir/node_modules/.package-lock.json" ]; then
  exit 0
fi

command -v npm >/dev/null || { echo "npm is missing: run tools/install-deps.sh clients as root" >&2; exit 1; }
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$dir/"

# The binding is compiled against the headers of the Node.js that runs it;
# they come with it (or with Debian's libnode-dev) under its own prefix, and
# node-gyp would otherwise try to download them.
prefix=$(node -p 'require("path").resolve(process.execPath, "..", "..")')
nodedir=()
[ -e "$prefix/include/node/node.h" ] && nodedir=(--nodedir="$prefix")

cd "$dir"
npm ci --no-audit --no-fund --no-update-notifier --cache "$dir/.npm-cache" "${nodedir[@]}"
