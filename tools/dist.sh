#!/usr/bin/env bash
# The release files in dist/ (make dist): the packages for amd64, arm64 and
# i386 and the registration package, a zip of the four Windows DLLs with the
# header and the license, the image as an OCI archive where podman is
# present, and SHA256SUMS. The other platforms are built in trees of their
# own under build-dist/, the modules alone; a platform whose cross compiler is
# missing is left out, naming the group of tools/install-deps.sh that brings
# it, and the rest is built all the same (the exit status is then 1).
#   dist.sh BUILD_DIR JOBS [CMAKE_FLAGS ...]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cd "$source_dir"
build=$1
jobs=$2
shift 2
cmake_flags=("$@")
dist=$source_dir/dist
trees=$source_dir/build-dist
missing=()

rm -rf "$dist"
mkdir -p "$dist" "$trees"

# A cross tree, configured once for the modules alone: TREE TOOLCHAIN.
cross_tree() {
  [ -f "$trees/$1/CMakeCache.txt" ] && return 0
  cmake -S . -B "$trees/$1" -DCMAKE_TOOLCHAIN_FILE="cmake/$2.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DQUORBELLANE_TESTS=OFF "${cmake_flags[@]}" >"$trees/$1.configure.log" 2>&1 ||
    { cat "$trees/$1.configure.log"; return 1; }
}
# Whether COMPILER is installed; if not, the platform is left out, saying why.
have() {  # COMPILER PLATFORM GROUP
  command -v "$1" >/dev/null && return 0
  echo "dist: $1 is missing: $2 is left out (as root: tools/install-deps.sh $3)" >&2
  missing+=("$2 (tools/install-deps.sh $3)")
  return 1
}

# The packages of this machine's architecture, from the main tree.
make --no-print-directory package BUILD="$build" JOBS="$jobs"
cp "$build"/quorbellane_*.deb "$build"/quorbellane-p11-kit-registration_*_all.deb "$dist/"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")

# The packages of the other Linux architectures.
for platform in "linux-arm64 linux-aarch64 aarch64-linux-gnu-g++ arm64" \
    "linux-i386 linux-i686 i686-linux-gnu-g++ i386"; do
  read -r tree toolchain compiler group <<<"$platform"
  have "$compiler" "the $group package" "$group" || continue
  if cross_tree "$tree" "$toolchain" &&
      make --no-print-directory package BUILD="$trees/$tree" JOBS="$jobs" >"$trees/$tree.log" 2>&1; then
    cp "$trees/$tree"/quorbellane_*_"$group".deb "$dist/"
  else
    tail -n 30 "$trees/$tree.log" >&2 || true
    echo "dist: the $group package did not build (its log: $trees/$tree.log)" >&2
    missing+=("the $group package (tools/install-deps.sh $group; see $trees/$tree.log)")
  fi
done

# The Windows DLLs, module and bridge for x86 and x64, in one zip.
windows_ok=1
for platform in "windows-x86 mingw-i686 i686-w64-mingw32-g++ windows" \
    "windows-x64 mingw-x86_64 x86_64-w64-mingw32-g++ win64"; do
  read -r tree toolchain compiler group <<<"$platform"
  if ! have "$compiler" "the Windows zip" "$group"; then
    windows_ok=0
    continue
  fi
  cross_tree "$tree" "$toolchain" &&
    cmake --build "$trees/$tree" -j "$jobs" --target quorbellane quorbellane-bridge >"$trees/$tree.log" 2>&1 ||
    { tail -n 30 "$trees/$tree.log" >&2; windows_ok=0; missing+=("the Windows zip (see $trees/$tree.log)"); }
done
if [ $windows_ok = 1 ] && ! command -v zip >/dev/null; then
  echo "dist: zip is missing: the Windows zip is left out (as root: tools/install-deps.sh dist)" >&2
  missing+=("the Windows zip (tools/install-deps.sh dist)")
  windows_ok=0
fi
if [ $windows_ok = 1 ]; then
  stage=$trees/zip
  rm -rf "$stage"
  mkdir -p "$stage/x86" "$stage/x64" "$stage/include"
  cp "$trees"/windows-x86/src/quorbellane.dll "$trees"/windows-x86/src/quorbellane-bridge.dll "$stage/x86/"
  cp "$trees"/windows-x64/src/quorbellane.dll "$trees"/windows-x64/src/quorbellane-bridge.dll "$stage/x64/"
  cp include/cryptoki.h include/cryptoki_constants.h include/cryptoki_functions.h "$stage/include/"
  cp LICENSE "$stage/"
  # The same bytes for the same DLLs: entries in a fixed order and time.
  find "$stage" -exec touch -d "@$(git log -1 --format=%ct 2>/dev/null || echo 0)" {} +
  (cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort |
    zip -q -X "$dist/quorbellane-$version-windows.zip" -@)
  # The layout that docs/ci.md's Windows job reads, each DLL of its folder's machine.
  for dll in x86/quorbellane.dll x86/quorbellane-bridge.dll x64/quorbellane.dll x64/quorbellane-bridge.dll; do
    machine=pei-i386
    [[ $dll == x64/* ]] && machine=pei-x86-64
    unzip -Z1 "$dist/quorbellane-$version-windows.zip" | grep -qx "$dll" &&
      objdump -f "$stage/$dll" | grep -q "file format $machine$" ||
      { echo "dist: the zip's $dll is missing or not $machine" >&2; exit 1; }
  done
fi

# The image, where podman is present.
if command -v podman >/dev/null; then
  "$source_dir/tools/image.sh" save "$build" "$dist/quorbellane_$version.oci.tar" >/dev/null ||
    missing+=("the image (tools/image.sh save failed)")
else
  echo "dist: podman is missing: the image is left out (as root: tools/install-deps.sh image)" >&2
  missing+=("the image (tools/install-deps.sh image)")
fi

(cd "$dist" && sha256sum -- $(ls | grep -vx SHA256SUMS) >SHA256SUMS)
echo "dist/:"
(cd "$dist" && ls -l | sed 1d)
if [ ${#missing[@]} -gt 0 ]; then
  echo "dist: incomplete; left out:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
