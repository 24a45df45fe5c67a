# The files that an install lays out, shared by the install and package tests.
#   installed_files SOURCE_DIR PREFIX MODULE_DIR
# prints each as "/path" relative to the root of the install, sorted: the
# module and the bridge in MODULE_DIR, the Cryptoki headers, and the documents
# under share/doc/quorbellane/ (the README and docs/*.md of SOURCE_DIR, the
# copyright file, the changelog and the bridge's p11-kit example).
installed_files() {
  local source_dir=$1 prefix=$2 module_dir=$3 doc=$2/share/doc/quorbellane
  local header page
  for header in cryptoki.h cryptoki_constants.h cryptoki_functions.h; do
    echo "$prefix/include/quorbellane/$header"
  done
  echo "$module_dir/libquorbellane.so"
  echo "$module_dir/libquorbellane-bridge.so"
  echo "$doc/README.md"
  for page in "$source_dir"/docs/*.md; do echo "$doc/docs/${page##*/}"; done
  echo "$doc/copyright"
  echo "$doc/changelog.gz"
  echo "$doc/examples/quorbellane-bridge.module"
}
