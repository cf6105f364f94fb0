"""The builds a command runs programs from: BUILD_DIR as it is, or build/ configured and built;
with --baseline, the build of another commit beside it."""

import os
import re
import sys
from dataclasses import dataclass
from typing import Optional

from . import processes
from .stops import STOPS

STAGE_NEEDS = ("plugins.cfg", "ogre.cfg", "resources.cfg", "media")
ANALYSIS = "kestrin-analysis"


def analysis_program(command):
    return ["/usr/bin/python3", command.path("analysis", ANALYSIS)]


def benchmark_build(command):
    """The build tree with the benchmark programs, its stage checked."""
    given = command.environ.get("BUILD_DIR")
    if given:
        build = os.path.realpath(given)
        if not os.path.isdir(build):
            command.fail(f"no build tree at BUILD_DIR='{given}'")
    else:
        build = command.path("build")
        print(f"building the benchmark programs in {build}", file=sys.stderr)
        os.makedirs(build, exist_ok=True)
        configure_and_build(command, build)
    for name in STAGE_NEEDS:
        if not os.path.lexists(os.path.join(build, "stage", name)):
            command.fail(f"the stage {build}/stage has no {name}")
    return build


def configure_and_build(command, build):
    log = os.path.join(build, "bench-build.log")
    jobs = str(len(os.sched_getaffinity(0)))
    with open(log, "w", encoding="utf-8") as output:
        steps = (["cmake", "-S", command.source_dir, "-B", build, "-DBUILD_TESTING=OFF"],
                 ["cmake", "--build", build, "--target", "kestrin_benchmarks", "-j" + jobs])
        failed = any(processes.run(step, stdout=output, stderr=output, env=command.environ) for step in steps)
    if failed:
        with open(log, encoding="utf-8", errors="replace") as output:
            errors = [line for line in output if re.search("error|Error", line)]
        sys.stderr.write("".join(errors[:20]))
        command.fail(f"build failed; see {log}")


def require_programs(command, build, baseline_build, programs):
    """Every benchmark program a timed command runs, in the build tree and the baseline's; this
    build's launcher, which reads the clock for both, in the build tree alone."""
    for tree in filter(None, (build, baseline_build)):
        for program in programs:
            require_program(command, tree, program)
    require_program(command, build, "kestrin_timed_exec")


def require_program(command, tree, program):
    path = os.path.join(tree, "bench", program)
    if not os.access(path, os.X_OK):
        command.fail(f"no benchmark program {path} (build the target kestrin_benchmarks)")


@dataclass
class Baseline:
    """--baseline REF: what it named, its commit and the build folder its programs come from."""
    ref: str
    commit: str = ""
    build: Optional[str] = None

    def announce(self, items="row", suffix="ROW@baseline"):
        print(f"every {items} also from the baseline {self.ref} (commit {self.commit[:12]}, {self.build}), "
              f"as {suffix}")

    def settings(self):
        return {"baseline_ref": self.ref, "baseline_commit": self.commit, "baseline_build": self.build}


def baseline_step(command, ref, *extra):
    code, found = processes.output_of([*analysis_program(command), "baseline", f"--ref={ref}", "--source-dir",
                                       command.source_dir, "--command-name", command.name, *extra],
                                      env=command.environ)
    if code:
        sys.exit(STOPS.code or 2)
    return found.strip()


def check_baseline(command, ref):
    """Refuses (exit 2) a --baseline REF that names no commit and no build folder, building
    nothing: called before anything is made, so a bad REF leaves nothing behind."""
    if ref:
        baseline_step(command, ref, "--resolve-only")


def baseline_of(command, ref):
    """The baseline's commit and build, built in a worktree of its own under build-baselines/
    unless it is there already; exits 2 naming REF when it cannot be had."""
    commit, _, build = baseline_step(command, ref).partition("\t")
    return Baseline(ref, commit, build)
