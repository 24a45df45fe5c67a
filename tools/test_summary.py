#!/usr/bin/env python3
"""Runs a build tree's tests under CTest and prints one line per test program.

    test_summary.py BUILD_DIR [CTEST_ARGUMENTS ...]      (make test)

CTest runs every GoogleTest case and every check in a process of its own, a
few thousand tests in all; this prints a line for each program as its last
test ends, then every failed test with its output in full, and last a line
"N passed, N failed" (", N skipped" after it where tests were skipped). The
exit status is CTest's. CTest's own log of the run, every test's output in
it, stays in BUILD_DIR/Testing/Temporary/LastTest.log.

A test's program is the first word of its command that names a file of the
source or build tree, past the cross build's emulator and an interpreter
(python3 for checks.py, bash): the GoogleTest program, the shell test, the
script. A label `program:NAME` names the program instead, for a script
whose tests are better seen in parts (the client checks, once against the
module and once through the bridge).
"""

import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

# Where the build tree names no source tree, this script's own.
SOURCE_DIR = pathlib.Path(__file__).resolve().parent.parent
# A failed test's output is shown whole; CTest keeps 300 KB of it otherwise.
FAILED_OUTPUT_BYTES = 64 * 1024 * 1024
RESULT_LINE = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (.*?)\s+(Passed|\*\*\*\S.*?)\s+[\d.]+ sec\s*$")


def cache_value(build_dir, key):
    cache = build_dir / "CMakeCache.txt"
    if not cache.is_file():
        return ""
    for line in cache.read_text(errors="replace").splitlines():
        name, _, value = line.partition("=")
        if name.split(":")[0] == key:
            return value
    return ""


def in_tree(word, trees):
    path = pathlib.Path(word)
    return path.is_absolute() and any(path.is_relative_to(tree) for tree in trees)


def program_of(test, emulator, trees):
    """The program of one test of `ctest --show-only=json-v1`."""
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            for label in prop["value"]:
                if label.startswith("program:"):
                    return label[len("program:"):]
    words = list(test.get("command") or [])
    if emulator and words[:len(emulator)] == emulator:
        words = words[len(emulator):]
    if not words:
        return test["name"]
    if in_tree(words[0], trees):
        return os.path.basename(words[0])
    # An interpreter: the script it runs, or the interpreter where it runs none.
    script = next((word for word in words[1:] if in_tree(word, trees)), words[0])
    return os.path.basename(script)


def listing(build_dir, ctest_arguments):
    """Every test that the run will run, as (name, program) pairs."""
    shown = subprocess.run(["ctest", "--test-dir", str(build_dir), "--show-only=json-v1"] + ctest_arguments,
                           capture_output=True, text=True)
    if shown.returncode != 0:
        sys.stdout.write(shown.stdout + shown.stderr)
        raise SystemExit(f"FAIL: ctest cannot list the tests of {build_dir}")
    emulator = [word for word in cache_value(build_dir, "CMAKE_CROSSCOMPILING_EMULATOR").split(";") if word]
    source_dir = cache_value(build_dir, "CMAKE_HOME_DIRECTORY")
    trees = [pathlib.Path(source_dir) if source_dir else SOURCE_DIR, build_dir.resolve()]
    return [(test["name"], program_of(test, emulator, trees)) for test in json.loads(shown.stdout)["tests"]]


class Programs:
    """The tests of each program, and the line printed once all have ended."""

    def __init__(self, tests):
        self.program = dict(tests)
        self.pending = {}
        self.order = []
        for name, program in tests:
            if program not in self.pending:
                self.pending[program] = set()
                self.order.append(program)
            self.pending[program].add(name)
        self.total = {program: len(names) for program, names in self.pending.items()}
        self.failed = {program: 0 for program in self.order}
        self.skipped = {program: 0 for program in self.order}
        self.printed = set()
        self.width = max([len(program) for program in self.order] + [10])

    def ended(self, name, outcome):
        program = self.program.get(name)
        if program is None or name not in self.pending[program]:
            return
        self.pending[program].discard(name)
        if outcome == "failed":
            self.failed[program] += 1
        elif outcome == "skipped":
            self.skipped[program] += 1
        if not self.pending[program]:
            self.report(program)

    def report(self, program):
        if program in self.printed:
            return
        self.printed.add(program)
        total, failed, skipped = self.total[program], self.failed[program], self.skipped[program]
        tests = f"{total} test{'s' if total != 1 else ''}"
        if failed:
            line = f"FAIL  {program:<{self.width}}  {failed} of {tests} failed"
        else:
            line = f"  ok  {program:<{self.width}}  {tests}"
        if skipped:
            line += f", {skipped} skipped"
        print(line, flush=True)


def outcome_of(status):
    """A test's outcome by CTest's console word for it: a test that could not
    run (its fixture failed, its program is missing) has failed."""
    if status == "Passed":
        return "passed"
    if status in ("***Skipped", "***Not Run (Disabled)"):
        return "skipped"
    return "failed"


def junit_outcome(case):
    state = case.get("status")
    if state == "run":
        return "passed"
    skipped = case.find("skipped")
    message = skipped.get("message", "") if skipped is not None else ""
    if state in ("notrun", "disabled") and (message.startswith("SKIP_") or message == "Disabled" or state == "disabled"):
        return "skipped"
    return "failed"


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build_dir = pathlib.Path(sys.argv[1])
    ctest_arguments = sys.argv[2:]
    tests = listing(build_dir, ctest_arguments)
    if not tests:
        print(f"FAIL: {build_dir} has no tests")
        print("0 passed, 1 failed")
        return 1
    programs = Programs(tests)

    with tempfile.TemporaryDirectory() as scratch:
        junit = pathlib.Path(scratch) / "results.xml"
        run = subprocess.Popen(["ctest", "--test-dir", str(build_dir), "--output-junit", str(junit),
                                "--test-output-size-failed", str(FAILED_OUTPUT_BYTES)] + ctest_arguments,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        console = []
        for line in run.stdout:
            console.append(line)
            match = RESULT_LINE.match(line)
            if match:
                programs.ended(match.group(1).rstrip(" ."), outcome_of(match.group(2)))
        status = run.wait()
        results = ElementTree.parse(junit).getroot().iter("testcase") if junit.is_file() else None

        if results is None:
            # CTest stopped before it ran the tests: its own words say why.
            sys.stdout.writelines(console)
            print("0 passed, 1 failed")
            return status or 1
        passed = failed = skipped = 0
        failures = []
        for case in results:
            outcome = junit_outcome(case)
            programs.ended(case.get("name"), outcome)
            if outcome == "passed":
                passed += 1
            elif outcome == "skipped":
                skipped += 1
            else:
                failed += 1
                failures.append(case)
    # A program whose last line the console did not show is reported all the same.
    for program in programs.order:
        if programs.pending[program]:
            programs.report(program)

    for case in failures:
        print(f"\n==== FAIL {case.get('name')}")
        for element in case.iter():
            if element.tag in ("failure", "error") and element.get("message"):
                print(f"     ({element.get('message')})")
        output = case.findtext("system-out") or ""
        sys.stdout.write(output if output.endswith("\n") or not output else output + "\n")
    if failures:
        print(f"\nCTest's log of every test: {build_dir}/Testing/Temporary/LastTest.log")
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return status if status else (1 if failed else 0)


if __name__ == "__main__":
    sys.exit(main())
