#!/usr/bin/env bash
# Removes what `cmake --install BUILD_DIR --prefix PREFIX` lays out under
# DESTDIR, found by installing into a scratch directory first, so that it
# needs no record of an earlier install. Directories of the project's own
# (include/quorbellane, share/doc/quorbellane) go once they are empty; shared
# ones, such as the PKCS #11 module directory, stay.
#   uninstall.sh BUILD_DIR PREFIX [DESTDIR]
set -euo pipefail
build_dir=$1
prefix=$2
destdir=${3:-}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR=$stage cmake --install "$build_dir" --prefix "$prefix" >/dev/null
cd "$stage"
find . ! -type d -printf '%P\n' | while IFS= read -r file; do
  if [ -e "$destdir/$file" ] || [ -L "$destdir/$file" ]; then
    rm -f "$destdir/$file"
    echo "removed $destdir/$file"
  fi
done
find . -depth -type d -path '*/quorbellane*' -printf '%P\n' | while IFS= read -r directory; do
  [ -d "$destdir/$directory" ] && rmdir --ignore-fail-on-non-empty "$destdir/$directory"
done
exit 0
