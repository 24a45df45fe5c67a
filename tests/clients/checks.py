#!/usr/bin/env python3
"""Client checks: things a user does with a real PKCS #11 client.

The checks are written as commands in checks.txt. This script runs one of
them (each check is a CTest test of its own, so every check loads the module
in fresh processes) and lists their names for CMake; tools/render_docs.py
renders them into the documents with render_group, so that every command
that the documents show is one that the suite runs.

    checks.py names CHECKS [--skip-group GROUP ...] [--skip-once] [--npm]
    checks.py run CHECKS NAME --module PATH --pin-file FILE [--env NAME=VALUE ...]

Format of checks.txt, one directive a line:

    == GROUP           a group; the plain lines up to its first check introduce it
    -- NAME: TITLE     a check; plain lines up to its first command go on from TITLE
    $ COMMAND          a shell command, run by bash in the check's own directory
    | LINE             continues the command above (a here-document, say)
    > TEXT             some line of the command's output is TEXT, blanks around it aside
    !> TEXT            no line of its output holds TEXT
    ~ REGEX            some line of its output matches REGEX
    = COMMAND          its standard output equals that of COMMAND
    ? STATUS           it exits with STATUS; without this line, with 0
    @ unprivileged     the check runs as an ordinary user (as nobody under root)
    @ once             the check names the library it loads ($MODULE or
                       $BRIDGE) and is not run once more on the bridge
    @ npm              the check loads the Node.js packages that
                       tools/install-node-packages.sh installs
    # ...              a comment, at the start of a line

The commands see MODULE (the module's path), BRIDGE (the bridge's, beside
the module), PIN (the user PIN) and CLIENTS (the directory of CHECKS, with
the programs that some checks run) in their environment, and never the PIN
in their text: the log shows "$PIN". Each --env adds a variable.
"""

import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

COMMAND_TIMEOUT = 60
NOBODY = 65534


class Command:
    def __init__(self, text):
        self.text = text
        self.expectations = []  # (kind, argument)
        self.status = 0


class Check:
    def __init__(self, group, name, title):
        self.group = group
        self.name = name
        self.title = title
        self.commands = []
        self.unprivileged = False
        self.once = False
        self.npm = False


class Group:
    def __init__(self, name):
        self.name = name
        self.intro = []
        self.checks = []


def parse(path):
    groups = []
    check = None
    for number, raw in enumerate(pathlib.Path(path).read_text().splitlines(), 1):
        where = f"{path}:{number}"
        line = raw.rstrip()
        if line.startswith("#"):
            continue
        if line.startswith("== "):
            groups.append(Group(line[3:].strip()))
            check = None
            continue
        if not groups:
            if line:
                raise SystemExit(f"{where}: text before the first group")
            continue
        group = groups[-1]
        match = re.match(r"-- ([a-z0-9_]+): (.+)$", line)
        if match:
            check = Check(group, match.group(1), match.group(2))
            group.checks.append(check)
            continue
        if check is None:
            group.intro.append(line)
            continue
        directive, _, argument = line.partition(" ")
        if directive == "$":
            check.commands.append(Command(argument))
        elif directive == "@" and argument == "unprivileged":
            check.unprivileged = True
        elif directive == "@" and argument == "once":
            check.once = True
        elif directive == "@" and argument == "npm":
            check.npm = True
        elif directive in ("|", ">", "!>", "~", "=", "?"):
            if not check.commands:
                raise SystemExit(f"{where}: {directive} before the check's first command")
            command = check.commands[-1]
            if directive == "|":
                command.text += "\n" + argument
            elif directive == "?":
                command.status = int(argument)
            else:
                command.expectations.append((directive, argument))
        elif not line:
            continue
        elif not check.commands:
            check.title += " " + line.strip()
        else:
            raise SystemExit(f"{where}: unknown directive: {line}")
    names = [c.name for g in groups for c in g.checks]
    for name in names:
        if names.count(name) > 1:
            raise SystemExit(f"{path}: check {name} is defined twice")
    return groups


def find_check(groups, name):
    for group in groups:
        for check in group.checks:
            if check.name == name:
                return check
    raise SystemExit(f"no check named {name}")


# Running

BRIDGE = "libquorbellane-bridge.so"


def environment(module, pin, home, clients, extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DEBUG", "QUORBELLANE_USER_PIN", "QUORBELLANE_BRIDGE", "OPENSSL_CONF",
                        "PYKCS11LIB", "JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS")
           and not k.startswith(("P11_KIT_", "NSS_", "GNUTLS_", "GO", "QUORBELLANE_BRIDGE_"))}
    env.update(MODULE=module, BRIDGE=os.path.join(os.path.dirname(module), BRIDGE), PIN=pin,
               CLIENTS=clients, HOME=home, LC_ALL="C", TZ="UTC")
    env.update(extra)
    return env


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def run_shell(text, env, cwd, unprivileged):
    return subprocess.run(["bash", "-o", "pipefail", "-c", text + "\n"], env=env, cwd=cwd,
                          capture_output=True, timeout=COMMAND_TIMEOUT,
                          preexec_fn=as_nobody if unprivileged else None)


def show(text, pin):
    """The text as the log may show it: never the PIN itself."""
    return text.replace(pin, "$PIN") if pin else text


SYSTEM_P11_KIT_MODULES = pathlib.Path("/usr/share/p11-kit/modules")


def hide_system_modules(home):
    """Keeps the modules that other packages register with p11-kit out of
    the check's p11-kit configuration, so that a module of the machine that
    fails to initialise (SoftHSM for an ordinary user, say) cannot change
    what p11-kit, its proxy or GnuTLS answer about the token."""
    if not SYSTEM_P11_KIT_MODULES.is_dir():
        return
    user_modules = pathlib.Path(home, ".config", "pkcs11", "modules")
    user_modules.mkdir(parents=True, exist_ok=True)
    for system_module in SYSTEM_P11_KIT_MODULES.glob("*.module"):
        # p11-kit refuses a module that has both options, so one that already
        # says where it loads (p11-kit's own trust module) is left as it is.
        text = system_module.read_text(errors="replace")
        if re.search(r"^\s*(enable|disable)-in\s*:", text, re.MULTILINE):
            continue
        (user_modules / system_module.name).write_text("enable-in: quorbellane-checks-only\n")


def run_check(check, module, pin, clients, extra):
    failures = []
    work = tempfile.mkdtemp(prefix=f"quorbellane-{check.name}-")
    unprivileged = check.unprivileged and os.getuid() == 0
    try:
        hide_system_modules(work)
        if unprivileged:
            # An ordinary user reads the modules and owns the directory.
            for library in (module, os.path.join(os.path.dirname(module), BRIDGE)):
                if os.path.exists(library):
                    copy = os.path.join(work, os.path.basename(library))
                    shutil.copyfile(library, copy)
                    os.chmod(copy, 0o644)
            for directory, _, files in os.walk(work):
                for name in [directory] + [os.path.join(directory, f) for f in files]:
                    os.chown(name, NOBODY, NOBODY)
            module = os.path.join(work, os.path.basename(module))
        env = environment(module, pin, work, clients, extra)
        for command in check.commands:
            print(f"$ {show(command.text, pin)}")
            result = run_shell(command.text, env, work, unprivileged)
            stdout = result.stdout.decode(errors="replace")
            stderr = result.stderr.decode(errors="replace")
            output = stdout + stderr
            for line in output.splitlines():
                print(f"  {show(line, pin)}")
            if result.returncode != command.status:
                failures.append(f"{command.text.splitlines()[0]}: exit status "
                                f"{result.returncode}, expected {command.status}")
            lines = output.splitlines()
            for kind, argument in command.expectations:
                if kind == ">" and not any(argument == line.strip() for line in lines):
                    failures.append(f"no line is: {argument}")
                elif kind == "!>" and any(argument in line for line in lines):
                    failures.append(f"a line holds: {argument}")
                elif kind == "~" and not any(re.search(argument, line) for line in lines):
                    failures.append(f"no line matches: {argument}")
                elif kind == "=":
                    reference = run_shell(argument, env, work, unprivileged)
                    expected = reference.stdout.decode(errors="replace").strip()
                    if reference.returncode != 0 or stdout.strip() != expected:
                        failures.append(f"output differs from `{argument}`: "
                                        f"{stdout.strip()!r} against {expected!r}")
    except subprocess.TimeoutExpired as timeout:
        failures.append(f"no answer within {COMMAND_TIMEOUT} s: {timeout.cmd[-1]}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(f"FAIL: {show(failure, pin)}")
    if not failures:
        print(f"ok: {check.name}")
    return 1 if failures else 0


# Rendering

def render_check(check):
    lines = [check.title, ""]
    # Said before the commands: as root, p11-kit reads no user's configuration
    # and the commands would find no token, without a word.
    if check.unprivileged:
        lines.extend(["Run this as an ordinary user, not as root: root's p11-kit reads no "
                      "`~/.config/pkcs11/`, and finds no token.", ""])
    lines.append("```sh")
    for command in check.commands:
        lines.extend(command.text.splitlines())
        for kind, argument in command.expectations:
            lines.append({
                ">": f"#   prints: {argument}",
                "!>": f"#   never prints: {argument}",
                "~": f"#   prints a line matching: {argument}",
                "=": f"#   prints the same as: {argument}",
            }[kind])
        if command.status:
            lines.append(f"#   exits with status {command.status}")
    lines.append("```")
    return lines


def render_group(group):
    lines = []
    intro = "\n".join(group.intro).strip()
    if intro:
        lines.extend(intro.splitlines())
        lines.append("")
    for check in group.checks:
        lines.extend(render_check(check))
        lines.append("")
    return "\n".join(lines).rstrip() + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    names = commands.add_parser("names")
    names.add_argument("checks")
    names.add_argument("--skip-group", action="append", default=[])
    names.add_argument("--skip-once", action="store_true",
                       help="leave out the checks that name the library they load")
    names.add_argument("--npm", action="store_true",
                       help="only the checks that load the Node.js packages")
    run = commands.add_parser("run")
    run.add_argument("checks")
    run.add_argument("name")
    run.add_argument("--module", required=True)
    run.add_argument("--pin-file", required=True,
                     help="a file that holds the user PIN, kept out of the command line")
    run.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                     help="a further variable of the commands' environment")
    args = parser.parse_args()

    groups = parse(args.checks)
    if args.command == "names":
        print(";".join(c.name for g in groups if g.name not in args.skip_group
                       for c in g.checks if not (args.skip_once and c.once)
                       and (c.npm or not args.npm)))
        return 0
    pin = pathlib.Path(args.pin_file).read_text().rstrip("\n")
    extra = dict(setting.split("=", 1) for setting in args.env)
    return run_check(find_check(groups, args.name), os.path.abspath(args.module), pin,
                     os.path.dirname(os.path.abspath(args.checks)), extra)


if __name__ == "__main__":
    sys.exit(main())
