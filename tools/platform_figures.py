#!/usr/bin/env python3
"""Holds the figures that the suite measured on each platform against the
platform table's figures file, or writes them into it.

    platform_figures.py check MEASURED ...   fail, naming each figure that
                                             differs or is missing
    platform_figures.py write MEASURED ...   write them (then make docs)

Each MEASURED file is the platform-figures.txt that
tests/platform_figures_test.cpp writes into a build tree; its figures go into
docs/figures/platforms.txt under the name of its platform, as
PLATFORM.KEY = VALUE, for the table that README.md and docs/platforms.md
render from it.
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import render_docs  # noqa: E402  (tools/render_docs.py: the figures files' reader and writer)

TABLE = render_docs.ROOT / "docs" / "figures" / "platforms.txt"


def measured(path):
    file = pathlib.Path(path)
    if not file.is_file():
        raise SystemExit(f"{path}: no figures; the suite of that build tree has not run")
    values = render_docs.figures(file.read_text())
    platform = values.pop("platform", None)
    if not platform:
        raise SystemExit(f"{path}: names no platform")
    return {f"{platform}.{key}": value for key, value in values.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["check", "write"])
    parser.add_argument("measured", nargs="+")
    args = parser.parse_args()

    wanted = {}
    for path in args.measured:
        wanted.update(measured(path))
    if args.command == "write":
        render_docs.set_figures(TABLE, [f"{key}={value}" for key, value in wanted.items()])
        return 0

    table = render_docs.figures(TABLE.read_text()) if TABLE.is_file() else {}
    stale = [key for key, value in wanted.items() if table.get(key) != value]
    for key in stale:
        print(f"{TABLE.relative_to(render_docs.ROOT)}: {key} is {table.get(key, '(missing)')}, "
              f"measured {wanted[key]}")
    if stale:
        print("make platform-figures writes the measured figures; make docs renders them")
        return 1
    print(f"the platform table holds the figures measured in {len(args.measured)} build trees")
    return 0


if __name__ == "__main__":
    sys.exit(main())
