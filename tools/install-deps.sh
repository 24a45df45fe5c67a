#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need. As root it
# runs apt-get; otherwise it prints the one command to run and fails.
#   install-deps.sh [GROUP ...]    groups: build (default), clients, package, windows, bench, fuzz, coverage, valgrind
set -euo pipefail

declare -A packages=(
  [build]="cmake g++ make libgtest-dev openssl libssl-dev python3 strace"
  [clients]="opensc python3-pykcs11 pkcs11-dump libnss3-tools gnutls-bin p11-kit p11-kit-modules libp11-kit-dev pkg-config libengine-pkcs11-openssl
             openjdk-17-jdk-headless openssh-client golang-go golang-github-miekg-pkcs11-dev nodejs npm openvpn pkcs11-data libpam-pkcs11"
  [package]="dpkg-dev lintian"
  [windows]="g++-mingw-w64-i686 wine wine32:i386"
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

needs_i386=0
for package in "${missing[@]}"; do [[ $package == *:i386 ]] && needs_i386=1; done

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  [ $needs_i386 -eq 1 ] && echo "  dpkg --add-architecture i386 &&" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

if [ $needs_i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -q i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
