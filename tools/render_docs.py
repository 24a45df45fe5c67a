#!/usr/bin/env python3
"""Fills the generated parts of the documents, and checks that they are current.

Every figure and transcript in README.md and docs/*.md comes from a file that
a make target writes, so no figure is retyped and none goes stale:

    render_docs.py write [FILE ...]     fill every marked part (make docs)
    render_docs.py check [FILE ...]     fail, with a diff, if any is stale
    render_docs.py set FIGURES KEY=VALUE ...
                                        write figures into a figures file

`check` also fails where a document quotes a path of the source tree
(`src/...`, `tests/...`) that names nothing, where a relative link goes to
no file or to no heading or anchor of it, and where docs/developing.md,
the maintainer's map, has no word on a folder at the top of the tree or
directly under src/ or tests/.

Without FILEs the documents are README.md and docs/*.md. Three kinds of
marked parts, each replaced by its source whenever the documents are written:

    <!-- checks: GROUP -->
    ...                      the client checks of GROUP in
    <!-- end of checks -->   tests/clients/checks.txt, as commands with the
                             lines they print (each group in one place only)

    <!-- include: PATH#HEADING -->
    ...                      the text under HEADING in the markdown file PATH,
    <!-- end of include -->  up to the next heading of its level or above;
                             PATH alone: the whole file; the figures in it
                             come in as their values; a file that is not
                             markdown (a CI recipe, a script) comes in whole
                             as a code block

    <!-- figure: PATH KEY -->VALUE<!-- end of figure -->
                             within a line: the value of KEY in PATH, a
                             figures file of `KEY = VALUE` lines (`#` starts a
                             comment), such as the one make coverage writes;
                             quoted in inline code, it is left as it is

PATHs are relative to the top of the source tree.
"""

import argparse
import difflib
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHECKS = ROOT / "tests" / "clients" / "checks.txt"

sys.path.insert(0, str(CHECKS.parent))
import checks  # noqa: E402  (tests/clients/checks.py: the checks' parser and renderer)


class Stale(Exception):
    """A marked part that cannot be rendered; its message names the place."""


def documents(names):
    if names:
        return [pathlib.Path(name).resolve() for name in names]
    return [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))


def source(path, where):
    file = ROOT / path
    if not file.is_file():
        raise Stale(f"{where}: no file {path}")
    return file.read_text()


def section(text, heading, where):
    """The lines under the markdown heading HEADING, up to the next heading of
    the same level or above, without blank lines at either end."""
    lines = text.splitlines()
    for number, line in enumerate(lines):
        match = re.match(r"(#+) (.*)$", line)
        if match and match.group(2).strip() == heading:
            level = len(match.group(1))
            body = []
            for following in lines[number + 1:]:
                next_heading = re.match(r"(#+) ", following)
                if next_heading and len(next_heading.group(1)) <= level:
                    break
                body.append(following)
            return "\n".join(body).strip("\n") + "\n"
    raise Stale(f"{where}: no heading {heading!r}")


def figures(text):
    values = {}
    for line in text.splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            key, equals, value = line.partition("=")
            if equals:
                values[key.strip()] = value.strip()
    return values


# The code block's language of an included file that is not markdown, by its suffix.
CODE_LANGUAGES = {".yml": "yaml", ".yaml": "yaml", ".sh": "sh", ".ps1": "powershell"}
CHECKS_BLOCK = re.compile(r"^<!-- checks: (.+?) -->\n(.*?)^<!-- end of checks -->$", re.M | re.S)
# The heading may hold blanks; the path may not.
INCLUDE_BLOCK = re.compile(r"^<!-- include: ([^\s#]+(?:#[^\n]+?)?) -->\n(.*?)^<!-- end of include -->$", re.M | re.S)
# A marker quoted in inline code (a backtick before it) is text, not a marker.
FIGURE = re.compile(r"(?<!`)<!-- figure: (\S+) (\S+) -->(.*?)<!-- end of figure -->")


def render(path, text, groups, used):
    """The text of the document PATH with every marked part filled in; the
    check groups it renders are added to USED."""
    name = path.relative_to(ROOT) if path.is_relative_to(ROOT) else path

    def where(match):
        return f"{name}:{text.count(chr(10), 0, match.start()) + 1}"

    def fill_checks(match):
        group = match.group(1)
        if group not in groups:
            raise Stale(f"{where(match)}: no group named {group} in {CHECKS.relative_to(ROOT)}")
        if group in used:
            raise Stale(f"{where(match)}: the checks of {group} are shown in {used[group]} already")
        used[group] = where(match)
        return f"<!-- checks: {group} -->\n{checks.render_group(groups[group])}<!-- end of checks -->"

    def figure_value(match):
        file, key = match.group(1), match.group(2)
        values = figures(source(file, where(match)))
        if key not in values:
            raise Stale(f"{where(match)}: {file} holds no figure {key}")
        return values[key]

    def fill_include(match):
        target = match.group(1)
        file, _, heading = target.partition("#")
        text = source(file, where(match))
        if not file.endswith(".md"):
            language = CODE_LANGUAGES.get(pathlib.Path(file).suffix, "")
            return f"<!-- include: {target} -->\n```{language}\n{text}```\n<!-- end of include -->"
        body = section(text, heading, where(match)) if heading else text
        # The figures of an included text come in as their values alone: the
        # include is what keeps them current here.
        body = FIGURE.sub(figure_value, body)
        return f"<!-- include: {target} -->\n{body}<!-- end of include -->"

    def fill_figure(match):
        return f"<!-- figure: {match.group(1)} {match.group(2)} -->{figure_value(match)}<!-- end of figure -->"

    text = CHECKS_BLOCK.sub(fill_checks, text)
    text = INCLUDE_BLOCK.sub(fill_include, text)
    return FIGURE.sub(fill_figure, text)


# A path of the source tree quoted in a document, such as `src/state/` or
# `tests/*_test.cpp`: it must name something that exists.
TREE_PATH = re.compile(r"`((?:\.ci|bench|cmake|data|docs|examples|fuzz|include|packaging|src|tests|tools)/[^`\s]*)`")
MAP = "docs/developing.md"


def tree_folders():
    """The folders a maintainer's map must name: those at the top of the tree
    and those directly under src/ and tests/, as git sees the tree (tracked,
    or new and not ignored)."""
    listing = subprocess.run(["git", "-C", str(ROOT), "ls-files", "--cached", "--others", "--exclude-standard"],
                             capture_output=True, text=True)
    if listing.returncode != 0:
        return None  # not a git checkout: nothing to compare the map with
    folders = set()
    for file in listing.stdout.splitlines():
        parts = file.split("/")[:-1]
        if parts:
            folders.add(parts[0] + "/")
        if len(parts) >= 2 and parts[0] in ("src", "tests"):
            folders.add(f"{parts[0]}/{parts[1]}/")
    return folders


LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.M | re.S)


def anchors(text):
    """The anchors of a markdown text: its headings', as GitHub makes them,
    and those of its HTML elements (`<a id="...">`)."""
    text = FENCE.sub("", text)
    found = set(re.findall(r"<a (?:id|name)=\"([^\"]+)\"", text))
    for heading in re.findall(r"^#+ (.+)$", text, re.M):
        found.add(re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-"))
    return found


def check_links(path, text):
    """The reasons why a relative link of the document PATH goes nowhere: a
    file that does not exist, or an anchor that no heading of it makes."""
    name = path.relative_to(ROOT) if path.is_relative_to(ROOT) else path
    problems = []
    for match in LINK.finditer(FENCE.sub("", text)):
        target = match.group(1)
        if re.match(r"[a-z]+:", target):
            continue
        file, _, anchor = target.partition("#")
        linked = (path.parent / file).resolve() if file else path
        if not linked.exists():
            problems.append(f"{name}: the link {target} names no file")
        elif anchor and linked.suffix == ".md" and anchor not in anchors(linked.read_text()):
            problems.append(f"{name}: the link {target} names no heading or anchor")
    return problems


def check_paths(path, text):
    """The reasons why the document PATH is out of step with the tree: a
    quoted path that names nothing, or, in the map, a folder it does not name."""
    name = path.relative_to(ROOT) if path.is_relative_to(ROOT) else path
    problems = []
    for match in TREE_PATH.finditer(text):
        quoted = match.group(1)
        if not any(ROOT.glob(quoted.rstrip("/"))) if "*" in quoted else not (ROOT / quoted).exists():
            line = text.count("\n", 0, match.start()) + 1
            problems.append(f"{name}:{line}: `{quoted}` names nothing in the tree")
    if str(name) == MAP:
        named = {m.group(1) for m in TREE_PATH.finditer(text)}
        for folder in sorted(tree_folders() or ()):
            if folder not in named:
                problems.append(f"{name}: no word on the folder `{folder}`")
    return problems


def render_all(paths, complete):
    """Each document rendered; COMPLETE: these are all the documents, so
    every group of checks must be shown in one of them."""
    groups = {group.name: group for group in checks.parse(CHECKS)}
    used = {}
    rendered = {path: render(path, path.read_text(), groups, used) for path in paths}
    if complete:
        missing = [name for name in groups if name not in used]
        if missing:
            raise Stale(f"the checks of {', '.join(missing)} are shown in no document")
    return rendered


def set_figures(path, assignments):
    """Writes KEY = VALUE lines into the figures file PATH, keeping its
    comments and its other figures in their places."""
    file = pathlib.Path(path)
    lines = file.read_text().splitlines() if file.exists() else []
    for assignment in assignments:
        key, equals, value = assignment.partition("=")
        if not equals or not key.strip() or not value.strip():
            raise SystemExit(f"{path}: not KEY=VALUE with a value: {assignment!r}")
        line = f"{key.strip()} = {value.strip()}"
        for number, old in enumerate(lines):
            if old.partition("=")[0].strip() == key.strip() and not old.startswith("#"):
                lines[number] = line
                break
        else:
            lines.append(line)
    file.write_text("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("write", "check"):
        commands.add_parser(name).add_argument("files", nargs="*")
    setter = commands.add_parser("set")
    setter.add_argument("figures")
    setter.add_argument("assignments", nargs="+")
    args = parser.parse_args()

    if args.command == "set":
        set_figures(args.figures, args.assignments)
        return 0
    paths = documents(args.files)
    try:
        rendered = render_all(paths, complete=not args.files)
    except Stale as error:
        print(f"FAIL: {error}")
        return 1
    stale = 0
    if args.command == "check":
        for path, text in rendered.items():
            for problem in check_paths(path, text) + check_links(path, text):
                print(f"FAIL: {problem}")
                stale = 1
    for path, text in rendered.items():
        current = path.read_text()
        if text == current:
            continue
        if args.command == "write":
            path.write_text(text)
            print(f"wrote {path.relative_to(ROOT)}")
            continue
        sys.stdout.writelines(difflib.unified_diff(
            current.splitlines(True), text.splitlines(True), str(path), "rendered"))
        print(f"FAIL: {path.relative_to(ROOT)} is not up to date with what it shows; run `make docs`")
        stale = 1
    if not stale and args.command == "check":
        print(f"ok: {len(paths)} documents show their sources as they are")
    return stale


if __name__ == "__main__":
    sys.exit(main())
