"""The build a benchmark command sets its rows against (--baseline REF): REF is a commit, branch or
tag of the repository, or a folder holding a build of it. A commit is checked out in a git worktree
of its own under build-baselines/<commit>/ (ignored by git) and its benchmark programs built in
build-baselines/<commit>/build/; the next command that asks for the same commit reuses them.

Whatever fails before the build is ready ends with exit 2 naming REF, and leaves nothing behind:
no worktree, no folder. The checkout's own build is never touched."""

import fcntl
import os
import shutil
import subprocess
import sys

CACHE = "build-baselines"
# A baseline's rows are named ROW@baseline in every table; the row without it is NEW's.
BASELINE_SUFFIX = "@baseline"
TARGET = "kestrin_benchmarks"
STAGE_FILES = ("plugins.cfg", "ogre.cfg", "resources.cfg", "media")
READY = ".kestrin-baseline-built"
LOG_LINES = 25


def builds_line(machine, settings, items="rows ROW"):
    """The header's words on which commits ran: NEW alone, or NEW and the baseline it is set
    against (ITEMS names how the baseline's rows are called)."""
    if not settings.get("baseline_ref"):
        return f"commit {machine.get('git_commit')}"
    return (f"NEW: commit {machine.get('git_commit')}; baseline ({items}{BASELINE_SUFFIX}): --baseline "
            f"{settings['baseline_ref']}, commit {settings.get('baseline_commit')}, built in "
            f"{settings.get('baseline_build')}")


class BaselineError(Exception):
    """REF cannot be used: exit 2."""


def git(source_dir, *arguments):
    return subprocess.run(["git", "-C", source_dir, *arguments], capture_output=True, text=True)


def holds_build(folder):
    """A folder is a build when it holds the benchmark programs' folder and a complete stage."""
    stage = os.path.join(folder, "stage")
    return (os.path.isdir(os.path.join(folder, "bench"))
            and all(os.path.exists(os.path.join(stage, name)) for name in STAGE_FILES))


def folder_commit(folder):
    """The commit a build folder was made from: its source tree's HEAD, as its CMake cache names it."""
    try:
        with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8", errors="replace") as file:
            home = next((line.split("=", 1)[1].strip() for line in file
                         if line.startswith("CMAKE_HOME_DIRECTORY:")), None)
    except OSError:
        home = None
    found = git(home, "rev-parse", "HEAD") if home and os.path.isdir(home) else None
    return found.stdout.strip() if found and found.returncode == 0 else "unknown"


def resolve(source_dir, ref):
    """(commit, folder): a build folder as it is, or (commit, None) for a commit to build."""
    if not ref:
        raise BaselineError("--baseline needs a commit, branch, tag or build folder")
    if os.path.isdir(ref):
        folder = os.path.realpath(ref)
        if not holds_build(folder):
            raise BaselineError(f"--baseline '{ref}' is a folder but holds no build: it needs bench/ and "
                                f"stage/ with {', '.join(STAGE_FILES)}")
        return folder_commit(folder), folder
    # The option's value is never taken for one of git's own options.
    if ref.startswith("-"):
        raise BaselineError(f"--baseline '{ref}' names no commit of this repository and no build folder")
    found = git(source_dir, "rev-parse", "--verify", "--quiet", "--end-of-options", ref + "^{commit}")
    if found.returncode != 0 or not found.stdout.strip():
        raise BaselineError(f"--baseline '{ref}' names no commit of this repository and no build folder")
    return found.stdout.strip(), None


def say(text):
    print(f"baseline: {text}", file=sys.stderr, flush=True)


def remove_worktree(source_dir, tree):
    git(source_dir, "worktree", "remove", "--force", tree)
    shutil.rmtree(tree, ignore_errors=True)
    git(source_dir, "worktree", "prune")


def last_lines(path, count=LOG_LINES):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return "".join(file.readlines()[-count:])
    except OSError:
        return ""


def build_commit(source_dir, commit, jobs):
    """The built folder of a commit, made under build-baselines/<commit>/ unless it is there."""
    cache = os.path.join(source_dir, CACHE)
    tree = os.path.join(cache, commit)
    build = os.path.join(tree, "build")
    made_cache = not os.path.isdir(cache)
    try:
        os.makedirs(cache, exist_ok=True)
    except OSError as error:
        raise BaselineError(f"cannot make the baseline cache '{cache}': {error.strerror}")
    # One command at a time builds a commit; a second one waits and then reuses it.
    with open(os.path.join(cache, f".{commit}.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(build, READY)) and holds_build(build):
            say(f"reusing the build of {commit[:12]} in {build}")
            return build
        if os.path.isdir(tree):
            remove_worktree(source_dir, tree)
        say(f"building {commit[:12]} in a worktree of its own, {tree} (kept for the next run)")
        made = git(source_dir, "worktree", "add", "--detach", tree, commit)
        if made.returncode != 0:
            remove_worktree(source_dir, tree)
            forget(cache, commit, made_cache)
            raise BaselineError(f"cannot make a worktree of {commit[:12]} at {tree}: "
                                f"{(made.stderr or made.stdout).strip()}")
        log = os.path.join(tree, "baseline-build.log")
        if not configure_and_build(tree, build, log, jobs):
            lines = last_lines(log)
            remove_worktree(source_dir, tree)
            forget(cache, commit, made_cache)
            raise BaselineError(f"the build of {commit[:12]} failed; the last lines of its log:\n{lines}")
        if not holds_build(build):
            remove_worktree(source_dir, tree)
            forget(cache, commit, made_cache)
            raise BaselineError(f"the build of {commit[:12]} made no benchmark programs and stage")
        with open(os.path.join(build, READY), "w") as file:
            file.write(commit + "\n")
    return build


def forget(cache, commit, made_cache):
    """What a failed attempt made goes: its lock and, when it made it, the cache folder."""
    try:
        os.remove(os.path.join(cache, f".{commit}.lock"))
        if made_cache:
            os.rmdir(cache)
    except OSError:
        pass


def configure_and_build(tree, build, log, jobs):
    configure = ["cmake", "-S", tree, "-B", build, "-DBUILD_TESTING=OFF"]
    environment = dict(os.environ)
    if shutil.which("ccache"):
        configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        environment.setdefault("CCACHE_BASEDIR", tree)
    with open(log, "w") as out:
        for command in (configure, ["cmake", "--build", build, "--target", TARGET, f"-j{jobs}"]):
            out.write("$ " + " ".join(command) + "\n")
            out.flush()
            if subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, env=environment).returncode != 0:
                return False
    return True


def prepare(source_dir, ref, jobs=None):
    """(commit, build folder) of REF, built if need be."""
    source_dir = os.path.realpath(source_dir)
    commit, folder = resolve(source_dir, ref)
    if folder:
        say(f"the build in {folder} (commit {commit[:12]}), as it is")
        return commit, folder
    return commit, build_commit(source_dir, commit, jobs or len(os.sched_getaffinity(0)))
