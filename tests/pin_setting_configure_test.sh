#!/usr/bin/env bash
# The user PIN setting is refused at configure time, with its reason, unless
# it is 4 to 32 bytes of characters that need no escaping in a C string
# literal or the shell.
#   pin_setting_configure_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

cat >"$work/check.cmake" <<CMAKE
include("$source_dir/cmake/UserPin.cmake")
quorbellane_check_user_pin("\$ENV{PIN}")
CMAKE

# expected answer | PIN; "length" and "escaping" name the reason given
cases=(
  "ok|lanterns"
  "ok|1234"
  "ok|12345678901234567890123456789012"
  "ok|Safe._+:@=/-"
  "escaping|comma,"
  "length|123"
  "length|"
  "length|123456789012345678901234567890123"
  "escaping|two words"
  'escaping|quote"d'
  'escaping|back\slash'
  "escaping|semi;colon"
  'escaping|dollar$HOME'
  'escaping|back`tick`'
  "escaping|single'quote"
  "escaping|star*glob"
  "escaping|new
line"
  "escaping|tab	tab"
  "escaping|tilde~"
  "escaping|pin-über"
)
for case in "${cases[@]}"; do
  expected=${case%%|*}
  pin=${case#*|}
  if output=$(PIN=$pin cmake -P "$work/check.cmake" 2>&1); then
    answer=ok
  elif grep -q "4 to 32 bytes long" <<<"$output"; then
    answer=length
  elif grep -q "would need escaping" <<<"$output"; then
    answer=escaping
  else
    answer="failed without a reason: $output"
  fi
  if [ "$answer" = "$expected" ]; then
    echo "ok: $(printf '%q' "$pin"): $expected"
  else
    echo "FAIL: $(printf '%q' "$pin"): expected $expected, got $answer"
    status=1
  fi
done

# The project's configure step applies the check.
if output=$(cmake -S "$source_dir" -B "$work/build" -DQUORBELLANE_USER_PIN='a b c d' 2>&1); then
  echo "FAIL: the project configures with the PIN 'a b c d'"
  status=1
elif grep -q "would need escaping" <<<"$output"; then
  echo "ok: the project refuses to configure with the PIN 'a b c d'"
else
  echo "FAIL: the configure failed for another reason:"
  echo "$output"
  status=1
fi
exit $status
