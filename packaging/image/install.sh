#!/bin/sh
# Installs the token's packages into the image with p11-kit's server and
# client modules, and the script that serves the token.
#   install.sh PACKAGE_DIR
set -eu
packages=$1
here=$(dirname "$0")
arch=$(dpkg --print-architecture)

# The packages come from the build tree (make package); without them the
# image has nothing to serve.
set -- "$packages"/quorbellane_*_"$arch".deb
module_package=$1
set -- "$packages"/quorbellane-p11-kit-registration_*_all.deb
registration_package=$1
for package in "$module_package" "$registration_package"; do
  if [ ! -f "$package" ]; then
    echo "No ${package##*/} in the build context: build the packages first (make package), or run make image," >&2
    echo "which does both. PACKAGES names the build tree that holds them (--build-arg PACKAGES=build-...)." >&2
    exit 1
  fi
done

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "$module_package" "$registration_package" p11-kit p11-kit-modules
apt-get clean
rm -rf /var/lib/apt/lists/*
install -m 755 "$here/serve.sh" /usr/local/bin/quorbellane-serve
