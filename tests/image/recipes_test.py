#!/usr/bin/python3
"""Runs the Linux CI jobs of docs/ci.md (docs/recipes/) in clean containers.

    recipes_test.py SOURCE_DIR BUILD_DIR      (make test-recipes; packages built)

Each job runs in a fresh container of debian:bookworm-slim, made the way
tools/image.sh makes it, in a scratch podman store:

- a GitHub Actions job in its `container:`, each `run:` step with bash -eo
  pipefail as Actions runs them, in one workspace; `actions/checkout` with
  submodules puts this source tree, as it is, at QUORBELLANE_SOURCE;
- a GitLab CI job in its `image:`, its quorbellane service started from the
  image built from BUILD_DIR, both on one builds folder; once more without
  the service, where the job must stop at its wait, saying what to do;
- the shell job in a container of its own.

QUORBELLANE_RELEASE is a folder of the build tree's packages and their
SHA256SUMS, reached as file:///release. Jobs run at once, each with a log of
its own that is shown where it fails. Debian's python3-yaml reads the jobs.
Skips, saying why, where podman is missing or cannot run a container.
"""

import concurrent.futures
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

import yaml

SOURCE = pathlib.Path(sys.argv[1]).resolve()
BUILD = pathlib.Path(sys.argv[2]).resolve()
RECIPES = SOURCE / "docs" / "recipes"
BASE = "debian:bookworm-slim"
NAME = f"quorbellane-recipes-test-{os.getpid()}"


class Failed(Exception):
    pass


def podman(store, *arguments, **options):
    command = ["podman", "--root", f"{store}/storage", "--runroot", f"{store}/run", *arguments]
    return subprocess.run(command, text=True, **options)


def version():
    text = (BUILD / "CPackConfig.cmake").read_text()
    return re.search(r'^set\(CPACK_PACKAGE_VERSION "(.*)"\)$', text, re.M).group(1)


def make_release(folder):
    """The build tree's packages and their SHA256SUMS, as a release has them."""
    folder.mkdir()
    lines = []
    for package in sorted(BUILD.glob("quorbellane*.deb")):
        shutil.copy(package, folder)
        lines.append(f"{hashlib.sha256(package.read_bytes()).hexdigest()}  {package.name}\n")
    if not lines:
        raise SystemExit(f"FAIL: no packages in {BUILD}: run make package first")
    (folder / "SHA256SUMS").write_text("".join(lines))


def copy_source(target):
    """This source tree as git sees it, uncommitted changes included."""
    listing = subprocess.run(["git", "-C", str(SOURCE), "ls-files", "-co", "--exclude-standard", "-z"],
                             capture_output=True, text=True, check=True)
    for name in filter(None, listing.stdout.split("\0")):
        source = SOURCE / name
        if source.is_file():
            (target / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target / name)


class Job:
    """One job's containers and its log."""

    def __init__(self, store, work, name):
        self.store, self.name = store, f"{NAME}-{name}"
        self.folder = work / name
        self.folder.mkdir()
        self.log = open(self.folder / "log.txt", "w")
        self.containers = []

    def say(self, text):
        self.log.write(text + "\n")
        self.log.flush()

    def run(self, *arguments, expect=0):
        self.say("$ podman " + " ".join(arguments[:1]) + " ...")
        done = podman(self.store, *arguments, stdout=self.log, stderr=subprocess.STDOUT)
        if expect is not None and done.returncode != expect:
            raise Failed(f"exit status {done.returncode}")
        return done.returncode

    def start(self, image, role, mounts, env=(), command=("sleep", "infinity")):
        name = f"{self.name}-{role}"
        self.containers.append(name)
        arguments = ["run", "-d", "--name", name, "--network=host"]
        for host, inside in mounts:
            arguments += ["-v", f"{host}:{inside}"]
        for key, value in env:
            arguments += ["-e", f"{key}={value}"]
        self.run(*arguments, image, *command)
        return name

    def clean(self):
        for name in self.containers:
            podman(self.store, "rm", "-f", "-t", "0", name, capture_output=True)
        self.log.close()


def expand_gitlab(value, variables):
    return re.sub(r"\$\{?(CI_[A-Z_]+)\}?", lambda m: variables.get(m.group(1), m.group(0)), str(value))


def github_job(job, recipe, release, image):
    """A workflow of docs/recipes/: each Linux job in its container."""
    workflow = yaml.safe_load(recipe.read_text())
    for name, spec in workflow["jobs"].items():
        if "windows" in str(spec.get("runs-on", "")):
            job.say(f"{name}: runs on Windows, which this machine has not")
            return "runs on Windows: not run here"
        container = spec.get("container")
        container = container.get("image") if isinstance(container, dict) else container
        if container != BASE:
            raise Failed(f"the job runs in {container}; the test has {BASE} only")
        env = {**workflow.get("env", {}), **spec.get("env", {})}
        workspace = job.folder / "workspace"
        workspace.mkdir()
        box = job.start(BASE, "job", [(workspace, "/workspace"), (release, "/release:ro")])
        for number, step in enumerate(spec["steps"], 1):
            title = step.get("name") or step.get("uses") or f"step {number}"
            job.say(f"---- {title}")
            if "uses" in step:
                action = step["uses"].split("@")[0]
                if action != "actions/checkout":
                    raise Failed(f"the test cannot run {step['uses']}")
                if step.get("with", {}).get("submodules") and "QUORBELLANE_SOURCE" in env:
                    copy_source(workspace / env["QUORBELLANE_SOURCE"])
                continue
            script = step["run"]
            if "${{" in script:
                raise Failed(f"{title}: an expression of Actions, which the test cannot run")
            step_env = {**env, **step.get("env", {}), "QUORBELLANE_RELEASE": "file:///release"}
            arguments = ["exec", "-w", "/workspace"]
            for key, value in step_env.items():
                arguments += ["-e", f"{key}={value}"]
            try:
                job.run(*arguments, box, "bash", "--noprofile", "--norc", "-eo", "pipefail", "-c", script)
            except Failed as failure:
                raise Failed(f"step \"{title}\": {failure}")
    return "passed"


def gitlab_job(job, recipe, release, image, with_service=True):
    """The GitLab job with its service on one builds folder; without the
    service, it must stop at its wait with a message that names the service."""
    pipeline = yaml.safe_load(recipe.read_text())
    reserved = {"stages", "variables", "default", "include", "workflow", "image", "services"}
    jobs = {name: spec for name, spec in pipeline.items() if name not in reserved and not name.startswith(".")}
    for name, spec in jobs.items():
        builds = job.folder / "builds"
        (builds / "group" / "project").mkdir(parents=True)
        ci = {"CI_BUILDS_DIR": "/builds", "CI_PROJECT_DIR": "/builds/group/project", "CI_JOB_ID": "1",
              "CI_REGISTRY_IMAGE": "registry.invalid/group/project"}
        variables = {key: expand_gitlab(value, ci)
                     for key, value in {**pipeline.get("variables", {}), **spec.get("variables", {})}.items()}
        env = list({**ci, **variables}.items())
        if spec.get("image") != BASE:
            raise Failed(f"the job runs in {spec.get('image')}; the test has {BASE} only")
        script = [str(line) for line in spec["script"]]
        if with_service:
            for service in spec.get("services", []):
                service_image = expand_gitlab(service["name"] if isinstance(service, dict) else service, ci)
                if not service_image.endswith(f"/quorbellane:{version()}"):
                    raise Failed(f"the service {service_image} is not the image of version {version()}")
                job.start(image, "service", [(builds, "/builds")], env, command=())
        else:
            # The job's lines up to its wait: what a job sees of a service that never came.
            last = next(number for number, line in enumerate(script) if "No token at" in line)
            script = script[:last + 1]
        box = job.start(BASE, "job", [(builds, "/builds"), (release, "/release:ro")], env)
        job.say("---- script")
        status = job.run("exec", "-w", "/builds/group/project", box, "bash", "-eo", "pipefail", "-c",
                         "\n".join(script), expect=None)
        if with_service:
            if status != 0:
                raise Failed(f"the script exits with status {status}")
            return "passed"
        text = (job.folder / "log.txt").read_text()
        if status == 0 or "start the quorbellane service" not in text:
            raise Failed("without the service, the job does not stop with a message that names it")
        return "without its service, stops saying to start it"


def shell_job(job, recipe, release, image):
    workspace = job.folder / "workspace"
    workspace.mkdir()
    box = job.start(BASE, "job", [(workspace, "/workspace"), (release, "/release:ro"),
                                  (recipe, "/recipe.sh:ro")])
    job.say(f"---- {recipe.name}")
    job.run("exec", "-w", "/workspace", "-e", "QUORBELLANE_RELEASE=file:///release", box, "sh", "/recipe.sh")
    return "passed"


def main():
    if shutil.which("podman") is None:
        print("SKIP: podman is not installed (tools/install-deps.sh image installs it, as root)")
        return 0
    started = time.monotonic()
    work = pathlib.Path(tempfile.mkdtemp(prefix="quorbellane-recipes-test."))
    store = work / "store"
    os.environ["QUORBELLANE_PODMAN_STORE"] = str(store)
    os.environ["CONTAINERS_CONF"] = str(SOURCE / "tools" / "containers.conf")
    image = None
    try:
        built = subprocess.run([str(SOURCE / "tools" / "image.sh"), "build", str(BUILD)],
                               capture_output=True, text=True)
        probe = podman(store, "run", "--rm", "--network=none", BASE, "true", capture_output=True)
        if built.returncode != 0 or probe.returncode != 0:
            print("SKIP: podman cannot build or run a container here:")
            print(built.stderr + probe.stderr)
            return 0
        image = built.stdout.strip()
        release = work / "release"
        make_release(release)

        runs = []
        for recipe in sorted(RECIPES.iterdir()):
            if recipe.name.startswith("github-"):
                runs.append((recipe.stem, github_job, recipe, {}))
            elif recipe.name.startswith("gitlab-"):
                runs.append((recipe.stem, gitlab_job, recipe, {}))
                runs.append((recipe.stem + "-before-service", gitlab_job, recipe, {"with_service": False}))
            elif recipe.suffix == ".sh":
                runs.append((recipe.stem, shell_job, recipe, {}))

        def attempt(run):
            name, function, recipe, options = run
            job = Job(store, work, name)
            begun = time.monotonic()
            try:
                verdict = function(job, recipe, release, image, **options)
                return name, True, f"{verdict} ({time.monotonic() - begun:.0f} s)", job
            except Failed as failure:
                return name, False, str(failure), job
            finally:
                job.clean()

        status = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(runs)) as pool:
            for name, passed, verdict, job in pool.map(attempt, runs):
                print(f"{'ok' if passed else 'FAIL'}: {name}: {verdict}")
                if not passed:
                    status = 1
                    sys.stdout.write((job.folder / "log.txt").read_text())
        print(f"the recipes: {time.monotonic() - started:.0f} s")
        return status
    finally:
        if image:
            podman(store, "rmi", "-f", image, "quorbellane:latest", capture_output=True)
        podman(store, "rmi", "-f", BASE, capture_output=True)
        subprocess.run(["umount", f"{store}/storage/overlay"], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
