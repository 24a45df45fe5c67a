#!/bin/sh
# Runs one Windows program under Wine for CTest:
#   run-under-wine.sh WINE [WINE_ARGUMENTS ...] PROGRAM [ARGUMENTS ...]
# A Windows program that crashes ends with its exception code (a page fault
# gives 5); status 139 means that Wine's own process died of SIGSEGV, which
# Wine 8 does now and then on a heavily loaded machine as a program exits.
# That run says nothing about the program, so it is run once more.
"$@"
status=$?
if [ $status -eq 139 ]; then
  echo "run-under-wine.sh: Wine itself died of SIGSEGV; running the program once more" >&2
  "$@"
  status=$?
fi
exit $status
