#!/usr/bin/env bash
# Builds quorbellane-p11-kit-registration, the small package that registers
# the bridge with p11-kit: the module file in p11-kit's package
# configuration directory, and the documents Debian asks of every package.
#   registration_package.sh OUTPUT_DIR VERSION MAINTAINER COPYRIGHT CHANGELOG_GZ
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
output=$1 version=$2 maintainer=$3 copyright=$4 changelog=$5
name=quorbellane-p11-kit-registration
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
chmod 755 "$stage"

umask 022
install -D -m 644 "$here/packaging/registration/quorbellane-bridge.module" \
  "$stage/usr/share/p11-kit/modules/quorbellane-bridge.module"
install -D -m 644 "$copyright" "$stage/usr/share/doc/$name/copyright"
install -D -m 644 "$changelog" "$stage/usr/share/doc/$name/changelog.gz"
size=$(du -sk --apparent-size "$stage/usr" | cut -f1)
mkdir -m 755 "$stage/DEBIAN"
sed -e "s|@VERSION@|$version|g" -e "s|@MAINTAINER@|$maintainer|g" -e "s|@INSTALLED_SIZE@|$size|g" \
  "$here/packaging/registration/control.in" >"$stage/DEBIAN/control"
chmod 644 "$stage/DEBIAN/control"
mkdir -p "$output"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$output/${name}_${version}_all.deb"
