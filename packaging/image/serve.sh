#!/bin/sh
# Serves the Quorbellane token on $QUORBELLANE_SOCKET_DIR/pkcs11.socket
# (default /run/quorbellane) with p11-kit's server, in the foreground, until
# the container stops. The server forks a process for each client, which
# loads the bridge anew; the bridge's settings and the PIN reach it from the
# environment (QUORBELLANE_BRIDGE, QUORBELLANE_USER_PIN).
#
# DEBUG: the token's own trace goes to standard output, which in each of the
# server's processes is the client's socket, where the lines would break the
# connection. With DEBUG set, p11-kit logs every call to the token instead,
# and the container's log shows each as the token's trace line
# ("Quorbellane: C_Login()"); p11-kit's log, which holds the PIN of every
# login in the clear, is shown no further.
set -eu
dir=${QUORBELLANE_SOCKET_DIR:-/run/quorbellane}
socket=$dir/pkcs11.socket

if ! mkdir -p "$dir" 2>/dev/null || ! touch "$dir/.quorbellane-serve" 2>/dev/null; then
  echo "quorbellane-serve: cannot create the socket in $dir: the folder is not writable." >&2
  echo "Mount a writable volume there (podman run -v quorbellane:$dir ..., or a host folder that the container's root may write)." >&2
  exit 1
fi
rm -f "$dir/.quorbellane-serve" "$socket"

if [ ${#socket} -ge 108 ]; then
  echo "quorbellane-serve: the socket's path $socket is longer than a Unix socket's 107 bytes: choose a shorter QUORBELLANE_SOCKET_DIR." >&2
  exit 1
fi

echo "quorbellane-serve: serving the token on $socket; clients set P11_KIT_SERVER_ADDRESS=unix:path=$socket" >&2
config=/etc/pkcs11/modules/quorbellane-bridge.module
if [ "${DEBUG+set}" != set ]; then
  rm -f "$config"
  exec p11-kit server --foreground --name "$socket" "pkcs11:token=Quorbellane"
fi

unset DEBUG
mkdir -p "${config%/*}"
printf '%s\n' "# Written by quorbellane-serve, since DEBUG is set: p11-kit logs every call." \
  "module: libquorbellane-bridge.so" "log-calls: yes" >"$config"
log=$(mktemp -d)/calls
mkfifo "$log"
# The server stays the container's first process, which podman stop ends.
sed -u -n -e 's/^\(C_[A-Za-z]*\)$/Quorbellane: \1()/p' -e '/^p11-kit/p' <"$log" >&2 &
exec p11-kit server --foreground --name "$socket" "pkcs11:token=Quorbellane" 2>"$log"
