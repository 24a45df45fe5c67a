#!/usr/bin/env bash
# The container image that serves the token (packaging/image/), with podman.
#   image.sh build BUILD_DIR          quorbellane:VERSION and quorbellane:latest,
#                                     from the packages of BUILD_DIR (make image)
#   image.sh save BUILD_DIR ARCHIVE   the image of BUILD_DIR's version as an OCI
#                                     archive (make dist)
#   image.sh base BUILD_DIR           debian:bookworm-slim alone
# QUORBELLANE_PODMAN_STORE=DIR keeps the images and containers under DIR
# instead of podman's own store (the tests use a scratch one).
#
# Without a registry that serves debian:bookworm-slim, the base image is made
# from the machine's Debian mirror with mmdebstrap (its apt sources, minbase,
# the slim image's exclusions), kept as BUILD_DIR/image/bookworm-slim.tar and
# imported; the Containerfile then builds unchanged without pulling.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# runc, cgroupfs and no default limits work on hosts that run podman inside
# a container of their own, and everywhere else.
export CONTAINERS_CONF=${CONTAINERS_CONF:-$source_dir/tools/containers.conf}
podman=(podman)
if [ -n "${QUORBELLANE_PODMAN_STORE:-}" ]; then
  podman+=(--root "$QUORBELLANE_PODMAN_STORE/storage" --runroot "$QUORBELLANE_PODMAN_STORE/run")
fi
base=debian:bookworm-slim

fail() { echo "image.sh: $*" >&2; exit 1; }

[ $# -ge 2 ] || fail "usage: image.sh build|save|base BUILD_DIR [ARCHIVE]"
command=$1
build_dir=$(cd "$2" 2>/dev/null && pwd) || fail "no build tree $2: run make package first"
command -v podman >/dev/null || fail "podman is not installed: run tools/install-deps.sh image as root"

version() {
  sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake" 2>/dev/null ||
    true
}

make_base() {
  "${podman[@]}" image exists "$base" && return 0
  if "${podman[@]}" pull -q "docker.io/library/$base" >/dev/null 2>&1; then
    "${podman[@]}" tag "docker.io/library/$base" "$base"
    return 0
  fi
  local tarball=$build_dir/image/bookworm-slim.tar
  if [ ! -s "$tarball" ]; then
    command -v mmdebstrap >/dev/null ||
      fail "$base cannot be pulled, and mmdebstrap, which makes it, is not installed: run tools/install-deps.sh image as root"
    local sources=()
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
      [ -s "$file" ] && sources+=("$file")
    done
    [ ${#sources[@]} -gt 0 ] || fail "$base cannot be pulled, and this machine has no apt sources to make it from"
    echo "image.sh: $base cannot be pulled; making it with mmdebstrap from this machine's Debian mirror" >&2
    mkdir -p "$build_dir/image"
    # The slim image's exclusions, which stay in force for what the image
    # installs later: no manual pages, no documents but the copyright
    # files, no translations.
    mmdebstrap --variant=minbase --format=tar --quiet \
      --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr \
      --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/info/*' \
      --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-include=/usr/share/doc/*/copyright' \
      --dpkgopt='path-exclude=/usr/share/locale/*' \
      --customize-hook='rm -rf "$1"/var/lib/apt/lists/* "$1"/var/cache/apt/*.bin' \
      bookworm "$tarball.part" "${sources[@]}" || fail "mmdebstrap could not make $base"
    mv "$tarball.part" "$tarball"
  fi
  "${podman[@]}" import -q "$tarball" "$base" >/dev/null
}

build_image() {
  local version relative
  version=$(version)
  [ -n "$version" ] || fail "$build_dir is not a configured build tree: run make package first"
  relative=${build_dir#"$source_dir"/}
  # The build context is the source tree, of which .dockerignore lets the
  # packages of build*/ through.
  [[ $relative != /* && $relative == build* && $relative != */* ]] ||
    fail "the packages must be in a build tree build*/ at the top of the source tree, not in $build_dir"
  make_base
  mkdir -p "$build_dir/image"
  if ! "${podman[@]}" build --pull=never --network=host -f "$source_dir/packaging/image/Containerfile" \
      --build-arg PACKAGES="$relative" -t "quorbellane:$version" -t quorbellane:latest "$source_dir" \
      >"$build_dir/image/build.log" 2>&1; then
    cat "$build_dir/image/build.log" >&2
    fail "the image did not build (its log: $build_dir/image/build.log)"
  fi
  echo "quorbellane:$version"
}

case $command in
  base) make_base ;;
  build) build_image ;;
  save)
    [ $# -eq 3 ] || fail "usage: image.sh save BUILD_DIR ARCHIVE"
    image=$(build_image)
    rm -f "$3"
    "${podman[@]}" save -q --format oci-archive -o "$3" "$image"
    echo "$3"
    ;;
  *) fail "unknown command $command: build, save or base" ;;
esac
