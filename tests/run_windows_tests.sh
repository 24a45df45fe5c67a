#!/usr/bin/env bash
# Builds the Windows tests and runs them under Wine, in the build tree's own
# Wine prefix with one wineserver for the whole run.
#   run_windows_tests.sh BUILD_DIR JOBS [CTEST_ARGUMENTS ...]
set -euo pipefail
build=$(cd "$1" && pwd)
jobs=$2
shift 2

# The same environment and Wine as the tests' emulator
# (cmake/windows-tests.cmake): WINEPREFIX, WINEARCH, ... and the command
# WINE.
source "$build/wine-environment.sh"

# A persistent server, and Wine's own background processes started here with
# their output to /dev/null: started by the first test instead, they would
# hold its output pipe open and CTest would wait for them.
mkdir -p "$WINEPREFIX"
wineserver -p || true  # a server of this prefix that is already running serves as well
trap 'wineserver -k 2>/dev/null || true' EXIT
"${WINE[@]}" wineboot --init </dev/null >/dev/null 2>&1

cmake --build "$build" -j "$jobs"
# A test that hangs or crashes under Wine must not hold up the whole run.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 120 "$@"
