#!/usr/bin/env bash
# Checks the built module as a loader sees it: it exports exactly the 68
# Cryptoki functions, depends on the C library only, and references nothing
# of the C++ runtime.
#   check_exports.sh LIBRARY EXPECTED_NAMES
set -euo pipefail
library=$1
expected=$2
status=0

actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if ! diff <(echo "$actual") "$expected"; then
  echo "FAIL: the exported symbols differ from the 68 Cryptoki functions (< exported, > expected)"
  status=1
fi

needed=$(readelf -d "$library" | awk '/NEEDED/ {print $5}' | tr -d '[]')
for lib in $needed; do
  case $lib in
    # The C library's dynamic loader serves the per-thread generator state.
    libc.so.*|ld-linux*.so.*) ;;
    *) echo "FAIL: depends on $lib"; status=1 ;;
  esac
done

runtime=$(nm -D --undefined-only "$library" | awk '{print $2}' | grep -E '^(__cxa_|_Zn[wa]|_Zd[la]|__gxx_|_Unwind_|__dynamic_cast)' | grep -v '^__cxa_finalize' || true)
if [ -n "$runtime" ]; then
  echo "FAIL: references the C++ runtime: $runtime"
  status=1
fi

[ $status -eq 0 ] && echo "exports and runtime dependencies as expected"
exit $status
