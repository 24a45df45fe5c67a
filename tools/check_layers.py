#!/usr/bin/env python3
"""Checks the layers of src/: no folder includes, directly or through others,
a folder that includes it back, and the bridge reaches the token through
src/entry/token_interface.h alone. Prints each folder's includes with -v."""
import re
import sys
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.M)
# What the bridge may include of the token's folders; the ground's helpers
# (src/base/) it may include as the token does.
BRIDGE_MAY_REACH = {("entry", "token_interface.h")}
BRIDGE_MAY_INCLUDE = {"base"}


def folder_includes():
    edges = {}
    bridge_reaches = set()
    for path in sorted(SOURCE.glob("*/*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.parent.name
        edges.setdefault(folder, set())
        for included, name in INCLUDE.findall(path.read_text()):
            if included == folder or not (SOURCE / included).is_dir():
                continue
            edges[folder].add(included)
            if folder == "bridge":
                bridge_reaches.add((included, name, path.name))
    return edges, bridge_reaches


def find_loop(edges):
    """A list of folders that include each other round, or None."""
    state = {}
    stack = []

    def visit(folder):
        state[folder] = "open"
        stack.append(folder)
        for included in sorted(edges.get(folder, ())):
            if state.get(included) == "open":
                return stack[stack.index(included):] + [included]
            if included not in state:
                loop = visit(included)
                if loop:
                    return loop
        stack.pop()
        state[folder] = "done"
        return None

    for folder in sorted(edges):
        if folder not in state:
            loop = visit(folder)
            if loop:
                return loop
    return None


def main():
    edges, bridge_reaches = folder_includes()
    if "-v" in sys.argv:
        for folder in sorted(edges):
            print(f"{folder}: {' '.join(sorted(edges[folder])) or '-'}")
    failed = False
    loop = find_loop(edges)
    if loop:
        print("FAIL: the folders of src/ include each other round: " + " -> ".join(loop))
        failed = True
    for included, name, source in sorted(bridge_reaches):
        if included not in BRIDGE_MAY_INCLUDE and (included, name) not in BRIDGE_MAY_REACH:
            print(f"FAIL: src/bridge/{source} includes {included}/{name}; the bridge reaches the token through "
                  "src/entry/token_interface.h alone")
            failed = True
    for ground in ("base", "engines"):
        for included in sorted(edges.get(ground, ())):
            if included not in ("base", "engines"):
                print(f"FAIL: src/{ground}/ includes src/{included}/; the ground includes nothing of the token")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
