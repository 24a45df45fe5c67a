#!/usr/bin/env bash
# Checks quorbellane.dll as the Windows loader sees it: a DLL of the expected
# machine (pei-i386 for 32-bit Windows, pei-x86-64 for 64-bit) that exports
# exactly the 68 Cryptoki functions under their plain names, and imports from
# KERNEL32.dll and msvcrt.dll only, so that it needs no MinGW runtime DLL
# (libgcc_s_dw2-1.dll, libstdc++-6.dll, libwinpthread-1.dll).
#   check_dll.sh DLL EXPECTED_NAMES [OBJDUMP [FORMAT]]
set -euo pipefail
dll=$1
expected=$2
objdump=${3:-i686-w64-mingw32-objdump}
format=${4:-pei-i386}
status=0

headers=$("$objdump" -p "$dll")

if ! grep -q "file format $format\$" <<<"$headers"; then
  echo "FAIL: $dll is not a $format image: $(grep -o 'file format .*' <<<"$headers")"
  status=1
fi
if ! grep -qx $'\tDLL' <<<"$headers"; then
  echo "FAIL: $dll is not marked as a DLL"
  status=1
fi

# The export name table: "[   n] name" lines after its heading, up to the
# first blank line.
actual=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
              on && NF == 0 {on = 0}
              on {print $NF}' <<<"$headers" | sort)
if ! diff <(echo "$actual") "$expected"; then
  echo "FAIL: the exported names differ from the 68 Cryptoki functions (< exported, > expected)"
  status=1
fi
addresses=$(grep -Ec $'^\t\\[ *[0-9]+\\] \\+base' <<<"$headers" || true)
if [ "$addresses" -ne "$(wc -l <"$expected")" ]; then
  echo "FAIL: $addresses entries in the export address table (exports by ordinal only?)"
  status=1
fi
forwarded=$(grep -c 'Forwarder RVA' <<<"$headers" || true)
if [ "$forwarded" -ne 0 ]; then
  echo "FAIL: $forwarded exports are forwarded to another DLL"
  status=1
fi

imports=$(awk '/DLL Name:/ {print $3}' <<<"$headers")
for name in $imports; do
  case ${name,,} in
    kernel32.dll | msvcrt.dll) ;;
    *) echo "FAIL: imports from $name"; status=1 ;;
  esac
done

[ $status -eq 0 ] && echo "exports and imports as expected: $(echo "$imports" | tr '\n' ' ')"
exit $status
