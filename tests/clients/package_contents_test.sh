#!/usr/bin/env bash
# `make package` builds a Debian package that installs what `make install
# PREFIX=/usr` installs: the module and the bridge in p11-kit's module
# directory and the Cryptoki headers under /usr/include/quorbellane/.
#   package_contents_test.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
# Run from make test: the outer make's settings must not reach the inner one.
unset MAKEFLAGS MFLAGS MAKELEVEL PREFIX DESTDIR
source_dir=$1
build_dir=$2
version=$3
status=0

make -s -C "$source_dir" package BUILD="$build_dir" >/dev/null
deb=$build_dir/quorbellane_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: make package made no $deb"; exit 1; }

p11kit_dir=$(pkg-config --variable=p11_module_path p11-kit-1)
expected=$(printf '%s\n' \
  "-rw-r--r-- /usr/include/quorbellane/cryptoki.h" \
  "-rw-r--r-- /usr/include/quorbellane/cryptoki_constants.h" \
  "-rw-r--r-- /usr/include/quorbellane/cryptoki_functions.h" \
  "-rw-r--r-- $p11kit_dir/libquorbellane.so" \
  "-rw-r--r-- $p11kit_dir/libquorbellane-bridge.so" | sort)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $1, $6}' | sort)
if diff <(echo "$expected") <(echo "$actual"); then
  echo "ok: $deb holds the module, the bridge and the three headers"
else
  echo "FAIL: dpkg-deb -c $deb (< expected, > packaged)"
  status=1
fi

for field in "Package: quorbellane" "Version: $version" "Architecture: $(dpkg --print-architecture)"; do
  if dpkg-deb -f "$deb" "${field%%:*}" | grep -qx "${field#*: }"; then
    echo "ok: $field"
  else
    echo "FAIL: control field $field, found: $(dpkg-deb -f "$deb" "${field%%:*}")"
    status=1
  fi
done
if dpkg-deb -f "$deb" Depends | grep -q '^libc6'; then
  echo "ok: Depends: $(dpkg-deb -f "$deb" Depends)"
else
  echo "FAIL: the package does not depend on libc6: $(dpkg-deb -f "$deb" Depends)"
  status=1
fi

# The packaged modules still export the 68 functions after stripping.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
for module in libquorbellane.so libquorbellane-bridge.so; do
  count=$(nm -D --defined-only "$work$p11kit_dir/$module" | grep -c ' T C_')
  if [ "$count" -eq 68 ]; then
    echo "ok: the packaged $module exports 68 functions"
  else
    echo "FAIL: the packaged $module exports $count functions"
    status=1
  fi
done
exit $status
