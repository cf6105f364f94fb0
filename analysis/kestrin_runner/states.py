"""states.sh: the worst frame of every texture filtering and polygon state of the variants, each
state run by the variant's benchmark program in a fresh copy of the stage, the states interleaved
over the rounds; the table and every record into a new folder under the output parent."""

import datetime
import itertools
import os
import random
import string
import sys
from dataclasses import dataclass

from kestrin_analysis import catalog

from . import build, display, folders, timed
from .analysis import analysis
from .options import Option
from .stops import STOPS

USAGE = """\
  scripts/states.sh [--rounds N] [--frames N] [--out PARENT]   # defaults 3, 300, bench-results/

BUILD_DIR  a build tree with the benchmark programs (default build/, where they are built)
VARIANTS   the variants to run (default "v1_dynamic v2_dynamic": the ones whose cubes roll)
CORES      e.g. 0,1: pin every process to these CPUs and give llvmpipe as many raster threads
Without a usable DISPLAY the runs go to an Xvfb display of their own.
"""

WARMUP = 5
OPTIONS = (
    Option("--rounds", "count", 3, minimum=1),
    Option("--frames", "count", 300, minimum=1),
    Option("--out", "path"),
)


@dataclass
class Run:
    """What every state's run shares: the build, the pinning prefix, where the records go."""
    build: str
    pin: list
    work: str
    rounds: int
    frames: int

    @property
    def records(self):
        return os.path.join(self.work, "records.jsonl")


def load_averages():
    """The load average over 1, 5 and 15 minutes."""
    with open("/proc/loadavg", encoding="ascii") as file:
        return " ".join(file.read().split()[:3])


def states_folder(command, parent):
    """A new folder states-DATE-XXXX under the parent, the last four characters drawn at random."""
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H-%M-%S")
    letters = string.ascii_letters + string.digits
    for _ in range(100):
        out = os.path.join(parent, f"states-{stamp}-{''.join(random.choices(letters, k=4))}")
        try:
            os.mkdir(out, 0o700)
            return out
        except FileExistsError:
            continue
        except OSError:
            break
    return command.fail(f"cannot create a folder in the output folder '{parent}'")


def run_state(command, run, round_number, variant, filtering, polygon):
    """One state of a variant in one round, its record appended; False when a signal ended it."""
    directory = os.path.join(run.work, f"{variant}-{filtering}-{polygon}-{round_number}")
    folders.run_directory(os.path.join(run.build, "stage"), directory)
    print(f"round {round_number}/{run.rounds}  {variant:<10} {filtering:<11} {polygon:<9} ", end="", flush=True)
    load_start = timed.load_average()
    log = os.path.join(directory, "log")
    program = os.path.join(run.build, "bench", f"kestrin_bench_{variant}")
    code = timed.run_in(directory, [*run.pin, program, "--warmup", str(WARMUP), "--frames", str(run.frames),
                                    "--filtering", filtering, "--polygon", polygon, "--json", "record.json"],
                        log, command.environ)
    if STOPS.interrupted:
        print("interrupted", flush=True)
        return False
    if code:
        with open(log, encoding="utf-8", errors="replace") as output:
            sys.stderr.write("".join(output.readlines()[-15:]))
        command.fail(f"{variant} ({filtering}, {polygon}) failed in round {round_number}")
    if analysis("record", os.path.join(directory, "record.json"), "--round", round_number, "--load-average",
                load_start, timed.load_average(), "--append", run.records):
        command.fail(f"{variant} ({filtering}, {polygon}) wrote no readable record in round {round_number}")
    return True


def write_table(command, run, out, load_before):
    """The records and the table of the states that finished, the table also printed; the
    analysis's exit code, or after a signal the signal's."""
    if STOPS.interrupted and not os.path.getsize(run.records):
        print(f"{command.name}: interrupted ({STOPS.name}); no state finished", file=sys.stderr)
        return STOPS.code
    if not folders.publish_file(run.records, os.path.join(out, "records.jsonl")):
        command.fail(f"cannot write records.jsonl into the output folder '{out}'")
    table = os.path.join(run.work, "states.md")
    code = STOPS.marked(lambda interrupted: analyse(command, run, out, load_before, interrupted, table))
    if code:
        return code
    with open(table, encoding="utf-8") as output:
        print("\n" + output.read(), end="", flush=True)
    if STOPS.interrupted:
        print(f"{command.name}: interrupted ({STOPS.name}); the states that finished are written", file=sys.stderr)
        return STOPS.code
    return 0


def analyse(command, run, out, load_before, interrupted, table):
    """The facts and the states' results.json and table (into TABLE); the analysis's exit code."""
    facts = os.path.join(run.work, "facts.json")
    code = analysis("facts", "--source-dir", command.source_dir, "--setting", f"rounds={run.rounds}",
                    "--setting", f"frames={run.frames}", "--setting", f"warmup={WARMUP}",
                    "--setting", f"load_before={load_before}", "--setting", f"load_after={load_averages()}",
                    "--setting", f"interrupted={'true' if interrupted else 'false'}", "--out", facts)
    if code:
        return code
    with open(table, "w", encoding="utf-8") as output:
        return analysis("states", run.records, "--facts", facts, "--out", out, stdout=output)


def main(command, arguments):
    STOPS.catch()
    parsed = command.parse(OPTIONS, arguments)
    variants = command.environ.get("VARIANTS", " ".join(catalog.STATES_VARIANTS)).split()
    pin = timed.check_tools(command, install=False)
    out_parent = folders.output_parent(command, parsed.out or command.path("bench-results"), "--out")
    display.rerun_on_xvfb_without_display(command)
    build_tree = build.benchmark_build(command)
    for variant in variants:
        program = os.path.join(build_tree, "bench", f"kestrin_bench_{variant}")
        if not os.access(program, os.X_OK):
            command.fail(f"no benchmark program {program}")
    out = states_folder(command, out_parent)
    with folders.work_folder() as work:
        run = Run(build_tree, pin, work, parsed.rounds, parsed.frames)
        open(run.records, "w", encoding="utf-8").close()
        load_before = load_averages()
        print(f"{len(variants)} variants x {len(catalog.FILTERINGS) * len(catalog.POLYGONS)} states, "
              f"{parsed.rounds} rounds of {parsed.frames} frames; into {out}", flush=True)
        for state in itertools.product(range(1, parsed.rounds + 1), variants, catalog.FILTERINGS, catalog.POLYGONS):
            if STOPS.interrupted or not run_state(command, run, *state):
                break
        return write_table(command, run, out, load_before)
