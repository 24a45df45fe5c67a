#!/bin/sh
# A plain shell job (Jenkins, Buildkite, a cron job) on Debian 12, as root:
# the token from its release's package, checked against the release's
# SHA256SUMS; QUORBELLANE_RELEASE is where you keep the release files.
set -eu
QUORBELLANE_RELEASE=${QUORBELLANE_RELEASE:-https://releases.example/quorbellane/1.8}
QUORBELLANE_VERSION=1.8
export QUORBELLANE_USER_PIN=ci-pin-1234
unset DEBUG

apt-get update
apt-get install -y --no-install-recommends curl ca-certificates opensc p11-kit p11-kit-modules
curl -fsSLO "$QUORBELLANE_RELEASE/SHA256SUMS"
curl -fsSLO "$QUORBELLANE_RELEASE/quorbellane_${QUORBELLANE_VERSION}_amd64.deb"
sha256sum --check --ignore-missing SHA256SUMS
apt-get install -y "./quorbellane_${QUORBELLANE_VERSION}_amd64.deb"

# The token's module, in a process of its own for each run.
MODULE=/usr/lib/x86_64-linux-gnu/pkcs11/libquorbellane.so
pkcs11-tool --module "$MODULE" --login --pin "$QUORBELLANE_USER_PIN" --list-objects

# The bridge served on a socket, for other processes and containers; the
# server's own output says how its clients find it.
BRIDGE=/usr/lib/x86_64-linux-gnu/pkcs11/libquorbellane-bridge.so
eval "$(p11-kit server --provider "$BRIDGE" --name "$PWD/quorbellane.socket" "pkcs11:")"
pkcs11-tool --module /usr/lib/x86_64-linux-gnu/pkcs11/p11-kit-client.so --login --pin "$QUORBELLANE_USER_PIN" --list-objects
p11-kit server --kill
