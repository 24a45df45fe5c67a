#!/usr/bin/env bash
# CPack (what `make package` runs) builds a Debian package that installs what
# the install for the prefix /usr installs: the module and the bridge in
# p11-kit's module directory and the Cryptoki headers under
# /usr/include/quorbellane/. The package is made in a scratch directory.
#   package_contents_test.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
build_dir=$2
version=$3
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack failed"; exit 1; }
deb=$work/out/quorbellane_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: cpack made no ${deb##*/}"; ls "$work/out"; exit 1; }

p11kit_dir=$(pkg-config --variable=p11_module_path p11-kit-1)
expected=$(printf '%s\n' \
  "-rw-r--r-- /usr/include/quorbellane/cryptoki.h" \
  "-rw-r--r-- /usr/include/quorbellane/cryptoki_constants.h" \
  "-rw-r--r-- /usr/include/quorbellane/cryptoki_functions.h" \
  "-rw-r--r-- $p11kit_dir/libquorbellane.so" \
  "-rw-r--r-- $p11kit_dir/libquorbellane-bridge.so" | sort)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $1, $6}' | sort)
if diff <(echo "$expected") <(echo "$actual"); then
  echo "ok: ${deb##*/} holds the module, the bridge and the three headers"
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
