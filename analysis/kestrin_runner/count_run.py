"""One run of a program counted in instructions with valgrind's callgrind: every thread, the GL
rasteriser's included, on an X server of its own (on a shared one the clients' wait loops spin
and the counts vary several-fold), in a fresh copy of the stage, from exec to the end of its
FRAMES-th frame. Callgrind dumps its counts each time Ogre::Root::renderOneFrame() (or
FRAME_FUNCTION) returns, which marks the end of every frame; it records the object of every
function, which cachegrind does not.

The program runs in a scratch folder of a fixed-length name, so relative paths in ARGUMENTS name
files there; what it writes as record.json is kept as RUN_DIR/record.json.

Writes RUN_DIR/costs.json (every function's count per scope, by its own code and by its nearest
caller: kestrin-analysis count-run), RUN_DIR/summary (frames and instructions, one line) and
RUN_DIR/seconds (wall time of the run); the program's and valgrind's output go to LOG. Exits 0
when counted, 1 when the program failed or drew fewer frames, with a message naming LOG; 2 for a
command line it cannot use; interrupted, with the signal's code (130, 143, 129).

LP_NUM_THREADS  llvmpipe's raster threads (default 2)
CPUS            e.g. 0,1: pin the run, its X server included, to these CPUs, which the program
                then sees as its CPU count
FRAME_FUNCTION  the function whose return ends a frame, for programs that draw without the
                engine (default Ogre::Root::renderOneFrame(); e.g. SDL_GL_SwapWindow)
STEADY_AFTER    K: also count frames K+1 to FRAMES on their own (costs.json's scope "steady")
Mesa's shader cache is off, so that each run compiles its shaders and no count depends on an
earlier run's cache.

What moves a count between two processes of the same run is held the same in every run.
Valgrind runs one thread at a time; by default which waiting thread goes next is the kernel's
choice, so the threads' allocations interleave differently in every process, the allocator's
free lists and the compiler's address-keyed tables with them (the same row moved by 0.2 to 2 %,
nearly all in malloc). --fair-sched=yes hands the turn over in the order the threads asked for
it, and the same run repeats to a thousandth of a per cent. Besides: the C library's allocator
keeps one arena and fixed mmap and trim thresholds (count_settings.py; by default the mmap
threshold rises with the first large block freed); address space randomisation is off (setarch
-R); the environment is only the variables below, and the program's folder and record have names
of one length, so the stack starts at the same address with the same content."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from typing import Optional

from . import count_settings, folders, processes
from .build import analysis_program
from .stops import STOPS

USAGE = "usage: count-run.sh STAGE RUN_DIR LOG FRAMES PROGRAM [ARGUMENTS...]\n"
NAME = "count-run.sh"
FRAME_FUNCTION = "Ogre::Root::renderOneFrame()"


@dataclass
class CountedRun:
    """One run to count: where its stage, output and log are, how many frames it counts and what
    it runs; on which CPUs, the function that ends its frames and the frame after which its
    steady frames start."""
    stage: str
    run_dir: str
    log: str
    frames: int
    program: str
    arguments: tuple = ()
    cpus: str = ""
    frame_function: str = ""
    steady_after: str = ""


def counted_command(command, scratch, run):
    """The run under callgrind, with nothing from the caller's environment but what it needs."""
    environ = command.environ
    pin = ["taskset", "-c", run.cpus] if run.cpus else []
    with_display = command.path("tests", "support", "with-display.sh")
    return ["env", "-i", "PATH=/usr/bin:/bin", f"HOME={environ.get('HOME') or '/'}",
            f"TMPDIR={environ.get('TMPDIR') or '/tmp'}", "LANG=C.UTF-8",
            f"LP_NUM_THREADS={environ.get('LP_NUM_THREADS') or '2'}", "MESA_SHADER_CACHE_DISABLE=true",
            f"GLIBC_TUNABLES={count_settings.GLIBC_TUNABLES}",
            *pin, "setarch", os.uname().machine, "-R", with_display,
            "valgrind", "--tool=callgrind", count_settings.SCHEDULING, "--dump-line=no",
            f"--dump-after={run.frame_function or FRAME_FUNCTION}",
            f"--callgrind-out-file={scratch}/callgrind.out", run.program, *run.arguments]


def count(command, run):
    """Counts one run: None when counted, else what went wrong, naming the log. Started after a
    signal, or ended by one, the run counts nothing (STOPS says why)."""
    os.makedirs(run.run_dir, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="kestrin-count.", dir=command.environ.get("TMPDIR") or "/tmp")
    try:
        folders.copy_stage(run.stage, scratch)
        started = time.monotonic()
        with open(run.log, "wb") as log:
            status = processes.run(counted_command(command, scratch, run), cwd=scratch, stdout=log,
                                   stderr=subprocess.STDOUT, env=command.environ)
        write_line(os.path.join(run.run_dir, "seconds"), str(int(time.monotonic() - started)))
        record = os.path.join(scratch, "record.json")
        if os.path.isfile(record):
            shutil.move(record, os.path.join(run.run_dir, "record.json"))
        if status:
            return f"{run.program} exited with {status} under the counter; its output is in {run.log}"
        return costs(command, run, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def costs(command, run, scratch):
    """The run's dumps summed up into RUN_DIR/costs.json and RUN_DIR/summary."""
    dumps = sorted(glob.glob(os.path.join(glob.escape(scratch), "callgrind.out*")))
    # No dump at all: the analysis names the file it looked for.
    dumps = dumps or [os.path.join(scratch, "callgrind.out*")]
    steady = ["--steady-after", run.steady_after] if run.steady_after else []
    error_path = os.path.join(run.run_dir, "costs.error")
    with open(os.path.join(run.run_dir, "summary"), "w", encoding="utf-8") as summary, \
            open(error_path, "w", encoding="utf-8") as error:
        status = processes.run([*analysis_program(command), "count-run", *dumps, "--frames", str(run.frames),
                                "--own", os.path.basename(run.program), *steady,
                                "--out", os.path.join(run.run_dir, "costs.json")],
                               stdout=summary, stderr=error, env=command.environ)
    if not status:
        return None
    with open(error_path, encoding="utf-8", errors="replace") as error:
        return f"{run.program} under the counter: {error.read().rstrip()}; its output is in {run.log}"


def write_line(path, text):
    with open(path, "w", encoding="utf-8") as file:
        file.write(text + "\n")


def parsed(command, arguments):
    """The run the command line and the environment name; None for a command line it cannot use."""
    if len(arguments) < 5 or not re.fullmatch(r"[1-9][0-9]*", arguments[3]):
        return None
    stage, run_dir, log, frames, program, *rest = arguments
    environ = command.environ
    return CountedRun(stage, run_dir, log, int(frames), program, tuple(rest), environ.get("CPUS", ""),
                      environ.get("FRAME_FUNCTION", ""), environ.get("STEADY_AFTER", ""))


def main(command, arguments) -> int:
    STOPS.catch()
    run = parsed(command, arguments)
    if run is None:
        print(USAGE, end="", file=sys.stderr)
        return 2
    failure: Optional[str] = count(command, run)
    if STOPS.interrupted:
        return STOPS.code
    if failure:
        print(f"{NAME}: {failure}", file=sys.stderr)
        return 1
    return 0
