#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need. As root it
# runs apt-get; otherwise it prints the one command to run and fails.
#   install-deps.sh [GROUP ...]    groups: build (default), clients, package, image, dist, windows, win64,
#                                  arm64, i386, bench, fuzz, coverage, valgrind
set -euo pipefail

declare -A packages=(
  [build]="cmake g++ make libgtest-dev openssl libssl-dev python3 strace"
  [clients]="opensc python3-pykcs11 jq pkcs11-dump libnss3-tools gnutls-bin p11-kit p11-kit-modules libp11-kit-dev pkg-config libengine-pkcs11-openssl
             openjdk-17-jdk-headless openssh-client golang-go golang-github-miekg-pkcs11-dev nodejs npm openvpn pkcs11-data libpam-pkcs11"
  [package]="dpkg-dev lintian"
  [image]="podman runc mmdebstrap python3-yaml"
  [dist]="zip"
  [windows]="g++-mingw-w64-i686 wine wine32:i386"
  [win64]="g++-mingw-w64-x86-64 wine wine64"
  [arm64]="g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64 libgtest-dev:arm64 libssl-dev:arm64"
  [i386]="g++-i686-linux-gnu libc6:i386 libstdc++6:i386 libgtest-dev:i386 libssl-dev:i386"
  [bench]="softhsm2 p11-kit-modules ca-certificates libssl-dev valgrind python3-matplotlib strace binutils"
  [fuzz]="clang libclang-rt-14-dev"
  [coverage]="gcovr"
  [valgrind]="valgrind"
)

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build)

wanted=()
for group in "${groups[@]}"; do
  for package in ${packages[$group]}; do wanted+=("$package"); done
done

# A name that an installed package provides counts as installed: a Node.js
# build that brings its own npm provides npm and conflicts with the package.
provided=" $(dpkg-query -W -f='${db:Status-Abbrev} ${Provides}\n' 2>/dev/null |
  sed -n 's/^ii *//p' | sed 's/ *([^)]*)//g' | tr ',\n' '  ') "
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" && continue
  [[ $provided == *" $package "* ]] && continue
  missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Packages of another architecture (name:arch) need that architecture added
# to dpkg first.
foreign=()
for package in "${missing[@]}"; do
  if [[ $package == *:* ]]; then
    arch=${package#*:}
    [ "$arch" = "$(dpkg --print-architecture)" ] && continue
    dpkg --print-foreign-architectures | grep -qx "$arch" && continue
    [[ " ${foreign[*]} " == *" $arch "* ]] || foreign+=("$arch")
  fi
done

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  for arch in "${foreign[@]}"; do echo "  dpkg --add-architecture $arch &&" >&2; done
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

for arch in "${foreign[@]}"; do dpkg --add-architecture "$arch"; done
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
