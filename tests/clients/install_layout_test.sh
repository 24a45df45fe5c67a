#!/usr/bin/env bash
# The install of the build tree (what `make install` runs) lays out the module
# and the bridge in p11-kit's module directory, the Cryptoki headers under
# include/quorbellane/ and the documents under share/doc/quorbellane/, for the
# prefix /usr and for make's default /usr/local; the uninstall (`make
# uninstall`) takes them all away again.
#   install_layout_test.sh SOURCE_DIR BUILD_DIR
# A cross build's tree names its target in the environment:
# QUORBELLANE_MULTIARCH (Debian's library directory name) and CC.
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

if [ -n "${QUORBELLANE_MULTIARCH:-}" ]; then
  multiarch=$QUORBELLANE_MULTIARCH
  p11kit_dir=/usr/lib/$multiarch/pkcs11  # where p11-kit of that architecture looks
else
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  p11kit_dir=$(pkg-config --variable=p11_module_path p11-kit-1)
fi

source "$source_dir/tests/clients/installed_files.sh"

layout() {  # PREFIX: the files that the install must lay out under it, all rw-r--r--
  local prefix=$1 libdir=$1/lib/$multiarch
  [ "$prefix" = /usr ] && libdir=${p11kit_dir%/pkcs11}
  installed_files "$source_dir" "$prefix" "$libdir/pkcs11" | sed 's/^/644 /' | sort
}

check() {  # NAME PREFIX
  local name=$1 prefix=$2
  local destdir=$work/$name
  DESTDIR=$destdir cmake --install "$build_dir" --prefix "$prefix" >"$work/$name.log"
  local actual
  actual=$(cd "$destdir" && find . ! -type d -printf '%m /%P\n' | sort)
  if diff <(layout "$prefix") <(echo "$actual"); then
    echo "ok: the install lays out the files under $prefix"
  else
    echo "FAIL: the install under $prefix (< expected, > installed)"
    status=1
  fi
}

check usr /usr
check default /usr/local

# The module in p11-kit's directory is the one that was built.
if cmp -s "$build_dir/src/libquorbellane.so" "$work/usr$p11kit_dir/libquorbellane.so"; then
  echo "ok: $p11kit_dir/libquorbellane.so is the built module"
else
  echo "FAIL: the installed module differs from the built one"
  status=1
fi

# The bridge's p11-kit example names the bridge where the install put it.
for name in usr default; do
  prefix=/usr/local
  [ $name = usr ] && prefix=/usr
  bridge=$(cd "$work/$name" && find . -name libquorbellane-bridge.so -printf '/%P')
  line=$(grep '^module:' "$work/$name$prefix/share/doc/quorbellane/examples/quorbellane-bridge.module")
  if [ "$line" = "module: $bridge" ]; then
    echo "ok: the p11-kit example under $prefix says $line"
  else
    echo "FAIL: the p11-kit example under $prefix says \"$line\", the bridge is $bridge"
    status=1
  fi
done

# An application builds against the installed headers alone.
cat >"$work/application.c" <<'C'
#include <quorbellane/cryptoki.h>
int main(void) {
    CK_FUNCTION_LIST_PTR list = NULL_PTR;
    return C_GetFunctionList(&list) == CKR_OK ? 0 : 1;
}
C
if "${CC:-cc}" -c -Wall -Werror -I"$work/usr/usr/include" "$work/application.c" -o "$work/application.o"; then
  echo "ok: a program that includes <quorbellane/cryptoki.h> compiles"
else
  echo "FAIL: the installed headers do not compile"
  status=1
fi

# The uninstall leaves nothing of the project, not even its own directories,
# and keeps a file of someone else's in the module directory.
for name in usr default; do
  prefix=/usr/local
  [ $name = usr ] && prefix=/usr
  module_dir=$(dirname "$(find "$work/$name" -name libquorbellane.so)")
  touch "$module_dir/another-module.so"
  "$source_dir/tools/uninstall.sh" "$build_dir" "$prefix" "$work/$name" >"$work/$name-uninstall.log"
  left=$(cd "$work/$name" && find . ! -type d -printf '/%P\n'; find . -type d -path '*/quorbellane*' -printf '/%P\n')
  if [ "$left" = "${module_dir#"$work/$name"}/another-module.so" ]; then
    echo "ok: the uninstall under $prefix removes every file it installed and no other"
  else
    echo "FAIL: after the uninstall under $prefix, these are left:"
    echo "$left"
    status=1
  fi
done
exit $status
