#!/usr/bin/env bash
# The quiet test run of `make test` (tools/test_summary.py) on a small CTest
# project of its own: one line per program, a label's program, a failure
# shown in full (more than the 300 KB that CTest keeps of it by default), a
# skipped test, a test whose fixture failed counted as failed, and the
# closing line with CTest's exit status.
#   test_summary_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

mkdir -p "$work/project"
cat >"$work/project/passes.sh" <<'SH'
#!/bin/sh
echo "passes $1"
SH
cat >"$work/project/fails.sh" <<'SH'
#!/bin/sh
echo "the first line of a failure"
# 400 KB of output, then the line that must still be shown.
i=0
while [ $i -lt 5000 ]; do
  echo "................................................................................"
  i=$((i + 1))
done
echo "the last line of a failure"
exit 1
SH
chmod +x "$work/project/passes.sh" "$work/project/fails.sh"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(summary NONE)
enable_testing()
foreach(case one two three)
  add_test(NAME passes.${case} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/passes.sh ${case})
endforeach()
add_test(NAME fails.long COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fails.sh)
add_test(NAME skipped COMMAND sh -c "exit 77")
set_tests_properties(skipped PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME grouped.first COMMAND sh -c "exit 0")
add_test(NAME grouped.second COMMAND sh -c "exit 0")
set_tests_properties(grouped.first grouped.second PROPERTIES LABELS "program:grouped;other")
add_test(NAME setup COMMAND sh -c "exit 1")
add_test(NAME needs_setup COMMAND sh -c "exit 0")
set_tests_properties(setup PROPERTIES FIXTURES_SETUP broken)
set_tests_properties(needs_setup PROPERTIES FIXTURES_REQUIRED broken)
CMAKE
cmake -S "$work/project" -B "$work/build" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }

set +e
python3 "$source_dir/tools/test_summary.py" "$work/build" -j 2 >"$work/out.txt" 2>&1
run_status=$?
set -e

expect() {  # WHAT REGEX: some line of the output matches REGEX
  if grep -Eq -- "$2" "$work/out.txt"; then
    echo "ok: $1"
  else
    echo "FAIL: $1: no line matches $2"
    status=1
  fi
}
expect "a line for the program that passed" '^  ok  passes\.sh +3 tests$'
expect "a line for the program that failed" '^FAIL  fails\.sh +1 of 1 test failed$'
expect "a skipped test on its program's line" '^FAIL  sh +2 of 3 tests failed, 1 skipped$'
expect "a label names the program" '^  ok  grouped +2 tests$'
expect "the failure's first line" '^the first line of a failure$'
expect "the failure's last line, after 400 KB" '^the last line of a failure$'
expect "a test whose fixture failed is a failure" '^==== FAIL needs_setup$'
last=$(tail -n 1 "$work/out.txt")
if [ "$last" = "5 passed, 3 failed, 1 skipped" ]; then
  echo "ok: the last line is \"$last\""
else
  echo "FAIL: the last line is \"$last\", not \"5 passed, 3 failed, 1 skipped\""
  status=1
fi
if [ "$run_status" -ne 0 ]; then
  echo "ok: the run exits with CTest's status, $run_status"
else
  echo "FAIL: the run exits with 0 although tests failed"
  status=1
fi
lines=$(grep -c -E '^(  ok|FAIL)  ' "$work/out.txt")
if [ "$lines" -eq 4 ]; then
  echo "ok: one line per program, 4 in all"
else
  echo "FAIL: $lines program lines, not 4:"
  grep -E '^(  ok|FAIL)  ' "$work/out.txt"
  status=1
fi
[ $status -eq 0 ] || { echo "the output:"; head -c 4000 "$work/out.txt"; }
exit $status
