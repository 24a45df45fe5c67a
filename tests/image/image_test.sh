#!/usr/bin/env bash
# The container image (packaging/image/, make image), built with podman in a
# scratch store and run as a user runs it: the server container with its
# socket in a folder of the host's, and the host's pkcs11-tool on p11-kit's
# client module, whose answers must be the bridge's answers loaded directly.
# Also: DEBUG shows the token's trace in the container's log and never the
# PIN, QUORBELLANE_BRIDGE reaches the bridge, a socket folder that is not
# writable and a build without the packages fail saying what to do, and the
# registration package alone makes p11-kit list the token.
#   image_test.sh SOURCE_DIR BUILD_DIR      (make test-image; the packages built)
# Skips, saying why, where podman is missing or cannot run a container.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
status=0
started=$(date +%s.%N)

if ! command -v podman >/dev/null; then
  echo "SKIP: podman is not installed (tools/install-deps.sh image installs it, as root)"
  exit 0
fi
work=$(mktemp -d /tmp/quorbellane-image-test.XXXXXX)
export QUORBELLANE_PODMAN_STORE=$work/store
export CONTAINERS_CONF=$source_dir/tools/containers.conf
podman=(podman --root "$work/store/storage" --runroot "$work/store/run")
name=quorbellane-image-test-$$
cleanup() {
  local container
  for container in "$name-server" "$name-debug" "$name-readonly" "$name-registration"; do
    "${podman[@]}" rm -f -t 0 "$container" >/dev/null 2>&1 || true
  done
  "${podman[@]}" rmi -f "quorbellane:$version" quorbellane:latest debian:bookworm-slim >/dev/null 2>&1 || true
  umount "$work/store/storage/overlay" 2>/dev/null || true
  rm -rf "$work"
}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
trap cleanup EXIT
pin=$(cat "$build_dir/tests/clients/user_pin")
client=$(pkg-config --variable=p11_module_path p11-kit-1)/p11-kit-client.so
bridge=$build_dir/src/libquorbellane-bridge.so
unset DEBUG QUORBELLANE_BRIDGE QUORBELLANE_USER_PIN

check() {  # WHAT COMMAND...: passes where COMMAND succeeds; its output shows where not
  local what=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then
    echo "ok: $what"
  else
    echo "FAIL: $what"
    sed 's/^/  /' "$work/check.log"
    status=1
  fi
}
refute() {  # WHAT COMMAND...: passes where COMMAND fails
  local what=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then
    echo "FAIL: $what"
    sed 's/^/  /' "$work/check.log"
    status=1
  else
    echo "ok: $what"
  fi
}
seconds_since() { echo "$(date +%s.%N) $1" | awk '{printf "%.2f", $1 - $2}'; }
wait_for_socket() {  # FOLDER: the server's socket appears within 10 seconds
  local tries=0
  until [ -S "$1/pkcs11.socket" ]; do
    tries=$((tries + 1))
    [ $tries -le 500 ] || return 1
    sleep 0.02
  done
}

if ! tools_log=$("$source_dir/tools/image.sh" base "$build_dir" 2>&1) ||
    ! "${podman[@]}" run --rm --network=none debian:bookworm-slim true >"$work/run.log" 2>&1; then
  echo "SKIP: podman cannot run a container here:"
  echo "$tools_log" | sed 's/^/  /'
  sed 's/^/  /' "$work/run.log" 2>/dev/null || true
  exit 0
fi
echo "the base image: $(seconds_since "$started") s"

# Without the packages in the build context, the build stops with what to do.
if "${podman[@]}" build --pull=never --network=host -f "$source_dir/packaging/image/Containerfile" \
    --build-arg PACKAGES=build-with-no-packages "$source_dir" >"$work/no-packages.log" 2>&1; then
  echo "FAIL: the image builds without the packages"
  status=1
else
  check "a build without the packages says to build them (make package)" \
    grep -q "build the packages first (make package)" "$work/no-packages.log"
fi

before_build=$(date +%s.%N)
image=$("$source_dir/tools/image.sh" build "$build_dir")
echo "the image $image: built in $(seconds_since "$before_build") s"
size() { "${podman[@]}" image inspect --format '{{.Size}}' "$1"; }
added_mb=$(( ($(size "$image") - $(size debian:bookworm-slim) + 500000) / 1000000 ))
echo "the image adds $added_mb MB to debian:bookworm-slim"

# The server, its socket in a folder of the host's.
mkdir -m 700 "$work/socket"
before_run=$(date +%s.%N)
"${podman[@]}" run -d --name "$name-server" -v "$work/socket:/run/quorbellane" "$image" >/dev/null
export P11_KIT_SERVER_ADDRESS=unix:path=$work/socket/pkcs11.socket
if wait_for_socket "$work/socket" &&
    pkcs11-tool --module "$client" --list-objects >"$work/first-listing.txt" 2>&1 &&
    grep -q "Certificate Object" "$work/first-listing.txt"; then
  first_object=$(seconds_since "$before_run")
  echo "ok: from podman run to the first object listed through the socket: $first_object s"
else
  echo "FAIL: no object listed through the socket:"
  cat "$work/first-listing.txt" 2>/dev/null || true
  "${podman[@]}" logs "$name-server" 2>&1 | sed 's/^/  server: /'
  exit 1
fi

# What a host sees of a module: the objects before and after a login, both
# digests of "abc" and the first random bytes. Slot IDs aside (p11-kit
# numbers its own), the remote token must give the bridge's answers.
answers() {  # MODULE
  local module=$1
  printf abc >"$work/abc"
  pkcs11-tool --module "$module" --list-objects 2>/dev/null
  pkcs11-tool --module "$module" --login --pin "$pin" --list-objects 2>/dev/null
  for mechanism in SHA-1 MD5; do
    pkcs11-tool --module "$module" --hash --mechanism $mechanism --input-file "$work/abc" \
      --output-file "$work/digest" 2>/dev/null
    echo "$mechanism(abc) $(od -An -tx1 "$work/digest" | tr -d ' \n')"
  done
  pkcs11-tool --module "$module" --generate-random 8 --output-file "$work/random" 2>/dev/null
  echo "random $(od -An -tx1 "$work/random" | tr -d ' \n')"
}
answers "$client" >"$work/remote.txt"
env -u P11_KIT_SERVER_ADDRESS bash -c "$(declare -f answers); work=$work pin=$pin answers $bridge" >"$work/direct.txt"
if diff "$work/direct.txt" "$work/remote.txt" >"$work/answers.diff"; then
  echo "ok: through the socket, the token gives the bridge's answers"
else
  echo "FAIL: the answers through the socket (>) differ from the bridge's (<):"
  cat "$work/answers.diff"
  status=1
fi
for line in "Private Key Object; RSA" "SHA-1(abc) a9993e364706816aba3e25717850c26c9cd0d89d" \
    "MD5(abc) 900150983cd24fb0d6963f7d28e17f72" "random 2923be84e16cd6ae"; do
  check "through the socket: $line" grep -qF "$line" "$work/remote.txt"
done

refute "without QUORBELLANE_BRIDGE no certificate is found by its label" \
  pkcs11-tool --module "$client" --read-object --type cert --label "A certificate object" \
  --output-file "$work/certificate.der"

# DEBUG shows the token's trace lines in the container's log, never the PIN;
# QUORBELLANE_BRIDGE reaches the bridge (plain-labels finds objects by label).
mkdir -m 700 "$work/debug-socket"
"${podman[@]}" run -d --name "$name-debug" -e DEBUG=1 -e QUORBELLANE_BRIDGE=plain-labels \
  -v "$work/debug-socket:/run/quorbellane" "$image" >/dev/null
wait_for_socket "$work/debug-socket" || true
export P11_KIT_SERVER_ADDRESS=unix:path=$work/debug-socket/pkcs11.socket
pkcs11-tool --module "$client" --login --pin "$pin" --list-objects >/dev/null 2>&1 || true
check "QUORBELLANE_BRIDGE=plain-labels reaches the bridge: the certificate is found by its label" \
  pkcs11-tool --module "$client" --read-object --type cert --label "A certificate object" \
  --output-file "$work/certificate.der"
sleep 0.2
"${podman[@]}" logs "$name-debug" >"$work/debug.log" 2>&1
check "with DEBUG the container's log shows the token's trace line of the login" \
  grep -qx "Quorbellane: C_Login()" "$work/debug.log"
refute "with DEBUG the container's log never shows the PIN" grep -qF -- "$pin" "$work/debug.log"

# A socket folder the server cannot write: it stops, saying what to do.
mkdir "$work/read-only"
"${podman[@]}" run --name "$name-readonly" -v "$work/read-only:/run/quorbellane:ro" "$image" \
  >"$work/read-only.log" 2>&1 && echo "FAIL: the server ran with a read-only socket folder" && status=1
check "a read-only socket folder: the server says to mount a writable volume" \
  grep -q "Mount a writable volume there" "$work/read-only.log"

# The registration package: without it p11-kit lists no Quorbellane token,
# installed it does, removed it does not again. The module's own package
# registers nothing.
registration=$(cd "$build_dir" && ls quorbellane-p11-kit-registration_*_all.deb)
"${podman[@]}" run --name "$name-registration" -v "$build_dir/$registration:/tmp/$registration:ro" "$image" sh -c "
  dpkg -r quorbellane-p11-kit-registration >/dev/null
  echo '-- without'; p11-kit list-modules
  dpkg -i /tmp/$registration >/dev/null
  echo '-- installed'; p11-kit list-modules
  dpkg -r quorbellane-p11-kit-registration >/dev/null
  echo '-- removed'; p11-kit list-modules" >"$work/registration.log" 2>&1 || true
listed() { sed -n "/^-- $1\$/,/^-- /p" "$work/registration.log" | grep -q "token: Quorbellane"; }
refute "without the registration package p11-kit lists no Quorbellane token" listed without
check "with the registration package installed p11-kit lists the token" listed installed
refute "with it removed again p11-kit lists no Quorbellane token" listed removed

echo "the whole test: $(seconds_since "$started") s"
# The figures that docs/ci.md shows (make image-figures writes them there).
printf '%s\n' "added_mb = $added_mb" "first_object_seconds = $first_object" >"$build_dir/image/figures.txt"
[ $status -eq 0 ] || { echo "the server's log:"; "${podman[@]}" logs "$name-server" 2>&1 | sed 's/^/  /'; }
exit $status
