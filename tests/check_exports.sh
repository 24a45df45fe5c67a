#!/usr/bin/env bash
# Checks the built module as a loader sees it: it exports exactly the 68
# Cryptoki functions, as plain global functions without a version, binds its
# own references to them when it is linked, depends on the C library only,
# and references nothing of the C++ runtime.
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

# Name, type, binding and visibility of every defined dynamic symbol. Local
# ones are seen by no other object: the arm64 linker keeps section symbols
# (.init, .data) there for its own relocations.
kinds=$(readelf -W --dyn-syms "$library" | awk 'NR > 3 && $7 != "UND" && $5 != "LOCAL" && !($4 == "FUNC" && $5 == "GLOBAL" && $6 == "DEFAULT" && $8 ~ /^C_[A-Za-z]+$/) {print $8, $4, $5, $6}')
if [ -n "$kinds" ]; then
  echo "FAIL: exported otherwise than as a plain global function: $kinds"
  status=1
fi

# A dynamic relocation that names one of the library's own functions would
# let whatever the process loaded first with the same name (another Cryptoki
# library, the program itself) stand in for it, in the function list above
# all.
interposable=$(readelf -W -r "$library" | awk 'NR == FNR {own[$1] = 1; next} ($5 in own) {print $5}' "$expected" - | sort -u | tr '\n' ' ')
if [ -n "$interposable" ]; then
  echo "FAIL: references to its own functions left to the loader: $interposable"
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
