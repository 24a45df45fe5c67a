#!/usr/bin/env bash
# The tour that `make demo` runs succeeds, ends with the PIN locked, and
# prints the same on every run apart from its time stamps.
#   tour_test.sh TOUR MODULE [EMULATOR ...]
# A cross build runs the tour through the emulator of its tests.
set -euo pipefail
tour=$1
module=$2
emulator=("${@:3}")
unset DEBUG QUORBELLANE_USER_PIN
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Time stamps: YYYYMMDDhhmmss00, and the same time spelt out.
mask() { sed -E 's/[0-9]{14}00/YYYYMMDDhhmmss00/g; s/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC/(time) UTC/g'; }

for run in 1 2; do
  "${emulator[@]}" "$tour" "$module" >"$work/run$run.txt"
  mask <"$work/run$run.txt" >"$work/masked$run.txt"
done
if diff "$work/masked1.txt" "$work/masked2.txt"; then
  echo "ok: two runs print the same apart from the time stamps"
else
  echo "FAIL: the two runs differ (< first, > second)"
  status=1
fi
if grep -q 'CKR_(unknown)' "$work/run1.txt"; then
  echo "FAIL: the tour shows a return code without a name"
  status=1
fi
last_login=$(grep '^C_Login' "$work/run1.txt" | tail -1)
if [[ $last_login == *CKR_PIN_LOCKED ]]; then
  echo "ok: the tour ends with the PIN locked"
else
  echo "FAIL: the last login answers: $last_login"
  status=1
fi
exit $status
