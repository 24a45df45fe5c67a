#!/usr/bin/env bash
# CPack (what `make package` runs) builds a Debian package that installs what
# the install for the prefix /usr installs, in p11-kit's module directory,
# under /usr/include/quorbellane/ and /usr/share/doc/quorbellane/, with the
# control fields, the changelog and the copyright of a Debian package that
# lintian passes; and beside it the package that registers the bridge with
# p11-kit. The packages are made in a scratch directory.
#   package_contents_test.sh SOURCE_DIR BUILD_DIR VERSION
# A cross build's tree names its target in the environment: QUORBELLANE_DEB_ARCH,
# QUORBELLANE_MULTIARCH (Debian's library directory name) and NM.
set -euo pipefail
source_dir=$1
build_dir=$2
version=$3
status=0
arch=${QUORBELLANE_DEB_ARCH:-$(dpkg --print-architecture)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$source_dir/tests/clients/installed_files.sh"

(cd "$build_dir" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack failed"; exit 1; }
deb=$work/out/quorbellane_${version}_$arch.deb
[ -f "$deb" ] || { echo "FAIL: cpack made no ${deb##*/}"; ls "$work/out"; exit 1; }

if [ -n "${QUORBELLANE_MULTIARCH:-}" ]; then
  p11kit_dir=/usr/lib/$QUORBELLANE_MULTIARCH/pkcs11  # where p11-kit of that architecture looks
else
  p11kit_dir=$(pkg-config --variable=p11_module_path p11-kit-1)
fi
expected=$(installed_files "$source_dir" /usr "$p11kit_dir" | sed 's/^/-rw-r--r-- /' | sort)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $1, $6}' | sort)
if diff <(echo "$expected") <(echo "$actual"); then
  echo "ok: ${deb##*/} holds the module, the bridge, the three headers and the documents"
else
  echo "FAIL: dpkg-deb -c $deb (< expected, > packaged)"
  status=1
fi

for field in "Package: quorbellane" "Version: $version" "Architecture: $arch" \
    "Maintainer: Quorbellane developers <maintainers@quorbellane.test>"; do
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
dpkg-deb -x "$deb" "$work/root"
for module in libquorbellane.so libquorbellane-bridge.so; do
  count=$("${NM:-nm}" -D --defined-only "$work/root$p11kit_dir/$module" | grep -c ' T C_')
  if [ "$count" -eq 68 ]; then
    echo "ok: the packaged $module exports 68 functions"
  else
    echo "FAIL: the packaged $module exports $count functions"
    status=1
  fi
done
# The changelog's latest entry is this version, by the package's maintainer.
doc=$work/root/usr/share/doc/quorbellane
zcat "$doc/changelog.gz" >"$work/changelog"
for field in "Version: $version" "Maintainer: $(dpkg-deb -f "$deb" Maintainer)"; do
  found=$(dpkg-parsechangelog -l "$work/changelog" -S "${field%%:*}")
  if [ "$found" = "${field#*: }" ]; then
    echo "ok: the changelog's latest entry has $field"
  else
    echo "FAIL: the changelog's latest entry has ${field%%:*}: $found, not ${field#*: }"
    status=1
  fi
done

# The copyright file carries the license of LICENSE, every line of it.
missing=$(sed -n '/^Permission/,$p' "$source_dir/LICENSE" | grep -v '^$' | while IFS= read -r line; do
  grep -qxF " $line" "$doc/copyright" || echo "$line"
done)
if grep -qx 'License: Expat' "$doc/copyright" && [ -z "$missing" ]; then
  echo "ok: the copyright file holds the MIT (Expat) license of LICENSE"
else
  echo "FAIL: the copyright file lacks the license's lines: ${missing:-License: Expat}"
  status=1
fi

# The opt-in registration: a package of its own for every architecture,
# holding p11-kit's module file for the bridge, which it names as p11-kit
# finds it in its module directory, and the documents.
"$source_dir/tools/registration_package.sh" "$work/out" "$version" "$(dpkg-deb -f "$deb" Maintainer)" \
  "$build_dir/packaging/copyright" "$build_dir/packaging/changelog.gz" >"$work/registration.log" 2>&1 ||
  { cat "$work/registration.log"; echo "FAIL: the registration package was not built"; exit 1; }
registration=$work/out/quorbellane-p11-kit-registration_${version}_all.deb
expected="-rw-r--r-- /usr/share/doc/quorbellane-p11-kit-registration/changelog.gz
-rw-r--r-- /usr/share/doc/quorbellane-p11-kit-registration/copyright
-rw-r--r-- /usr/share/p11-kit/modules/quorbellane-bridge.module"
actual=$(dpkg-deb -c "$registration" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $1, $6}' | sort)
if [ "$actual" = "$expected" ]; then
  echo "ok: ${registration##*/} holds the bridge's p11-kit module file and the documents"
else
  echo "FAIL: dpkg-deb -c $registration:"
  echo "$actual"
  status=1
fi
dpkg-deb -x "$registration" "$work/registration"
if grep -qx "module: libquorbellane-bridge.so" "$work/registration/usr/share/p11-kit/modules/quorbellane-bridge.module" &&
    [ -f "$work/root$p11kit_dir/libquorbellane-bridge.so" ]; then
  echo "ok: the module file names libquorbellane-bridge.so, which the package puts in $p11kit_dir"
else
  echo "FAIL: the module file does not name the packaged bridge"
  status=1
fi
for field in "Architecture: all" "Depends: quorbellane (= $version), libp11-kit0"; do
  if [ "$(dpkg-deb -f "$registration" "${field%%:*}")" = "${field#*: }" ]; then
    echo "ok: the registration package's $field"
  else
    echo "FAIL: the registration package's ${field%%:*}: $(dpkg-deb -f "$registration" "${field%%:*}")"
    status=1
  fi
done

# Lintian finds no error in either package (its warnings and notes are shown).
for package in "$deb" "$registration"; do
  if lintian --fail-on error "$package" >"$work/lintian.log" 2>&1; then
    echo "ok: lintian reports no error in ${package##*/}"
  else
    echo "FAIL: lintian reports errors in ${package##*/}:"
    status=1
  fi
  grep -v '^running with root privileges' "$work/lintian.log" | sed 's/^/  /' || true
done
exit $status
