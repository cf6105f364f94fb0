"""What the timed commands (compare, sweep, states) share: the tools they check, the round order,
the load average around a run and one process run from its own copy of the stage."""

import subprocess

from . import cpus, display, folders, processes, tools
from .analysis import analysis_output


def check_tools(command, install=True):
    """The packages installed (unless told not to), every tool checked, and the pinning to CORES:
    the prefix that pins each process."""
    if install:
        tools.install_deps(command)
    needed = [*tools.ANALYSIS_TOOLS, ("xdpyinfo", "x11-utils")]
    if not display.usable(command.environ):
        needed += [("Xvfb", "xvfb"), ("xprop", "x11-utils")]
    if not command.environ.get("BUILD_DIR"):
        needed += [("cmake", "cmake"), ("make", "make"), ("g++", "g++")]
    if command.environ.get("CORES"):
        needed.append(("taskset", "util-linux"))
    tools.require_tools(command, needed)
    return command.checked(cpus.pin_to_cores, command.environ)


def round_orders(command, rounds, method, seed, out, items):
    """The order of the items in every round, also written to OUT for results.json: williams (a
    Williams square: each item follows every other equally often) or random (seeded)."""
    code, lines = analysis_output("order", "--rounds", rounds, "--method", method, "--seed", seed, "--out", out,
                                  *items)
    if code:
        command.fail("cannot work out the round order")
    return [line.split() for line in lines.splitlines()]


def load_average():
    with open("/proc/loadavg", encoding="ascii") as file:
        return file.read().split()[0]


def run_in(directory, command_line, log, environ, append=False):
    """One process in its directory, its output into LOG; its exit code."""
    with open(log, "ab" if append else "wb") as output:
        return processes.run(command_line, cwd=directory, stdout=output, stderr=subprocess.STDOUT, env=environ)


def run_from_stage(stage, directory, command_line, log, environ):
    """One process in DIRECTORY, a fresh copy of the stage, its output appended to LOG; its exit
    code, 1 when the copy could not be made (the log says why)."""
    try:
        folders.run_directory(stage, directory)
    except OSError as error:
        with open(log, "a", encoding="utf-8") as output:
            print(f"cannot make the run directory {directory}: {error}", file=output)
        return 1
    return run_in(directory, command_line, log, environ, append=True)


def clock(seconds):
    return f"[{int(seconds) // 60}:{int(seconds) % 60:02d}]"


