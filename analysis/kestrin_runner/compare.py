"""The compare (scripts/bench.sh): the rows of the catalog, each run by its own program,
interleaved over several rounds on one X display, every process in a fresh copy of the stage and
timed from its exec; the records handed to the analysis, which writes results.json, results.md and
chart.png into a new folder beside every run's log and the last round's screenshots."""

import glob
import io
import os
import shutil
import sys
import time
from dataclasses import dataclass, field
from typing import Optional

from kestrin_analysis import catalog
from kestrin_analysis.baseline import BASELINE_SUFFIX

from . import build, display, folders, gate, timed
from .analysis import analysis
from .build import Baseline
from .command import Command
from .options import Option, Parsed
from .stops import STOPS

USAGE = """\
  scripts/bench.sh [--rounds N] [--frames N] [--warmup N] [--rows LIST] [--order METHOD]
                   [--seed N] [--baseline REF] [--out PARENT]
                   [--gate FACTOR [--gate-against ROW]]
  scripts/bench.sh --instructions [OPTIONS]    the same rows counted in instructions; see
                                               scripts/instructions/count.sh

  --rounds   rounds over all rows (default 8, or $BENCH_ROUNDS)
  --frames   measured frames per run (default 30, or $BENCH_FRAMES)
  --warmup   frames drawn before measuring (default 5, or $BENCH_WARMUP)
  --rows     comma-separated rows to run (default all, or $BENCH_ROWS): v1_dynamic,
             v1_dynamic_tuned_a, v1_dynamic_tuned_b, v1_dynamic_tuned_c, v1_static, v2_dynamic,
             v2_static, bare_dynamic, bare_static, bare_still; ROW@2 (@3, ...) runs ROW once
             more under that name, e.g. v1_static,v1_static@2 to set a row against itself
  --order    the rows' order in each round: williams (default: a Williams square, every row
             following every other equally often) or random (a new order each round)
  --seed     the random order's seed (default 1)
  --baseline a commit, branch or tag of this repository, or a folder holding a build of it: its
             build runs every row too, as ROW@baseline, in the same rounds and one order over
             both builds' rows, and each row is set against its baseline round by round (the
             build is made in build-baselines/<commit>/ and reused)
  --out      parent of the output folders (default bench-results/, or $BENCH_OUT)
  --gate     FACTOR (e.g. 1.05): after the table, judge every row against its baseline
             (--baseline) or against the --gate-against row, paired per round, and exit 0
             when every row was judged and none is slower than FACTOR, 1 when one is, 3 when
             a row cannot be judged (too few rounds, a failed run); docs/benchmarks.md gives
             the rule
  --gate-against  ROW: the row the gate sets every other against
"""

OPTIONS = (
    Option("--rounds", "count", 8, minimum=1, env="BENCH_ROUNDS"),
    Option("--frames", "count", 30, minimum=1, env="BENCH_FRAMES"),
    Option("--warmup", "count", 5, minimum=0, env="BENCH_WARMUP"),
    Option("--rows", "list", list(catalog.ROW_NAMES), values=catalog.ROW_NAMES, item="row", copies=True,
           env="BENCH_ROWS"),
    Option("--order", "choice", "williams", values=("williams", "random"), env="BENCH_ORDER"),
    Option("--seed", "count", 1, minimum=0, env="BENCH_SEED"),
    Option("--baseline", "path", ""),
    Option("--out", "path", None, env="BENCH_OUT"),
    Option("--gate", "text", ""),
    Option("--gate-against", "text", ""),
)

# A failed program's log, shown up to this many of its last lines.
TAIL_LINES = 15
# The gate's code until it has judged: not judged.
NOT_JUDGED = 3


def main(command, arguments):
    STOPS.catch()
    # Progress goes out line by line, as each row ends.
    sys.stdout.reconfigure(line_buffering=True)
    chosen = checked_options(command, arguments)
    out_given_as = "BENCH_OUT" if "--out" not in chosen.given and command.environ.get("BENCH_OUT") else "--out"
    pin = timed.check_tools(command)
    build.check_baseline(command, chosen.baseline)
    parent = folders.output_parent(command, chosen.out or command.path("bench-results"), out_given_as)
    display.rerun_on_xvfb_without_display(command)

    tree = build.benchmark_build(command)
    baseline = build.baseline_of(command, chosen.baseline) if chosen.baseline else None
    build.require_programs(command, tree, baseline and baseline.build,
                           [catalog.row_of(row).program for row in chosen.rows])
    if STOPS.interrupted:
        print(f"{command.name}: interrupted ({STOPS.name}) before any row ran", file=sys.stderr)
        return STOPS.code
    out = folders.fresh_folder(command, parent)
    with folders.work_folder() as work:
        return Compare(command, chosen, pin, tree, baseline, out, work).run()


def checked_options(command, arguments):
    """The options, the gate's among them checked against each other and the rows."""
    chosen = command.parse(OPTIONS, arguments)
    command.checked(gate.check_gate_reference, chosen.gate, chosen.gate_against, chosen.baseline,
                    "--gate-against ROW")
    if chosen.gate_against and chosen.gate_against not in chosen.rows:
        command.refuse(f"--gate-against: '{chosen.gate_against}' is not one of the rows run "
                       f"({' '.join(chosen.rows)})")
    return chosen


@dataclass
class Compare:
    """One compare: its options, the build (and baseline) it runs, its output and work folders,
    and the failures noted so far."""
    command: Command
    chosen: Parsed
    pin: list
    build: str
    baseline: Optional[Baseline]
    out: str
    work: str
    failures: list = field(default_factory=list)

    def work_path(self, *parts):
        return os.path.join(self.work, *parts)

    def names(self):
        """The rows run: the rows asked for, then each from the baseline's build."""
        rows = list(self.chosen.rows)
        return rows + [row + BASELINE_SUFFIX for row in rows] if self.baseline else rows

    def run(self):
        try:
            os.mkdir(os.path.join(self.out, "logs"))
        except OSError:
            self.command.fail(f"cannot create the folder '{self.out}/logs'")
        os.mkdir(self.work_path("logs"))
        os.mkdir(self.work_path("shots"))
        open(self.work_path("records.jsonl"), "wb").close()
        chosen, names = self.chosen, self.names()
        orders = timed.round_orders(self.command, chosen.rounds, chosen.order, chosen.seed,
                                    self.work_path("order.json"), names)
        if self.baseline:
            self.baseline.announce()
        print(f"{len(names)} rows, rounds: {chosen.rounds}, frames per run: {chosen.warmup} warm-up + "
              f"{chosen.frames} measured, order: {chosen.order}; into {self.out}")
        started = time.monotonic()
        for round_number, order in enumerate(orders, 1):
            for name in order:
                if STOPS.interrupted:
                    break
                print(f"{timed.clock(time.monotonic() - started)} round {round_number}/{chosen.rounds}  "
                      f"{name:<22} ", end="", flush=True)
                self.run_row(round_number, name)
        return self.results()

    def run_row(self, round_number, name):
        """One process of one row in one round, from a fresh copy of the stage, started through
        the launcher that reads the clock at its exec. Its log and screenshot go to the output
        folder once it has ended; a failure is noted with its log and the round goes on."""
        row = catalog.row_of(name)
        # The baseline's rows run its own programs and stage, through this build's clock.
        tree = self.baseline.build if name.endswith(BASELINE_SUFFIX) else self.build
        directory = self.work_path(f"{name}-{round_number}")
        log = os.path.join("logs", f"{name}-round{round_number}.log")
        work_log, shown_log = self.work_path(log), os.path.join(self.out, log)
        shot = self.work_path("shots", f"screenshot_{name}.png")
        record = os.path.join(directory, "record.json")
        arguments = [*row.arguments, "--warmup", str(self.chosen.warmup), "--frames", str(self.chosen.frames),
                     "--json", record]
        if round_number == self.chosen.rounds:
            arguments += ["--screenshot", shot]
        load_start = timed.load_average()
        # The log exists before the process does: a signal can stop it before it opens its output.
        open(work_log, "wb").close()
        code = self.launch(directory, tree, [os.path.join(tree, "bench", row.program), *arguments], work_log)
        load_end = timed.load_average()
        if STOPS.interrupted:
            print("interrupted")
            self.failures.append(f"{name} was interrupted in round {round_number}; its output is in {shown_log}")
        elif code:
            print_tail(work_log, TAIL_LINES)
            self.failures.append(f"{name} failed in round {round_number}; its output is in {shown_log}")
            print(f"FAILED (see {shown_log})")
        elif self.append_record(record, round_number, load_start, load_end, name, work_log) != 0:
            print_tail(work_log, 1)
            self.failures.append(f"{name} wrote no readable record in round {round_number}; its output is in "
                                 f"{shown_log}")
            print(f"FAILED (no record, see {shown_log})")
        shutil.rmtree(directory, ignore_errors=True)
        folders.publish(self.command, work_log, shown_log)
        if os.path.isfile(shot):
            folders.publish(self.command, shot, os.path.join(self.out, os.path.basename(shot)))

    def launch(self, directory, tree, program_line, log):
        clock = os.path.join(self.build, "bench", "kestrin_timed_exec")
        return timed.run_from_stage(os.path.join(tree, "stage"), directory, [*self.pin, clock, *program_line], log,
                                    self.command.environ)

    def append_record(self, record, round_number, load_start, load_end, name, log):
        """The run's record checked and appended to the records; the analysis' exit code, its
        complaint appended to the log."""
        named = ["--row", name] if "@" in name else []
        with open(log, "a", encoding="utf-8") as errors:
            return analysis("record", record, "--round", round_number, "--load-average", load_start, load_end,
                            *named, "--append", self.work_path("records.jsonl"), stderr=errors)

    def results(self):
        """The results written from what finished, the table printed, and the gate's verdict."""
        if not os.path.getsize(self.work_path("records.jsonl")):
            print(f"{self.command.name}: no row finished; nothing to analyse", file=sys.stderr)
            return self.finish(NOT_JUDGED)
        code, table = self.write_results()
        if code:
            print(f"{self.command.name}: the results were not written into the output folder '{self.out}'",
                  file=sys.stderr)
            return code
        print()
        print(table, end="")
        print()
        print(f"table:       {self.out}/results.md (every record: {self.out}/results.json)")
        print(f"chart:       {self.out}/chart.png")
        print("screenshots:")
        for shot in sorted(glob.glob(os.path.join(glob.escape(self.out), "screenshot_*.png"))):
            print(f"  {shot}")
        verdict = NOT_JUDGED
        if self.chosen.gate:
            print()
            verdict = analysis("gate", os.path.join(self.out, "results.json"), "--factor", self.chosen.gate,
                               *(["--baseline"] if self.baseline else []),
                               *(["--against", self.chosen.gate_against] if self.chosen.gate_against else []))
        return self.finish(verdict)

    def write_results(self):
        """(the analysis' exit code, the table), written whole whatever signal comes meanwhile."""
        with open(self.work_path("failures.txt"), "w", encoding="utf-8") as listed:
            listed.writelines(failure + "\n" for failure in self.failures)
        return STOPS.marked(self.write_analysis)

    def write_analysis(self, interrupted):
        table = io.StringIO()
        code = (analysis("facts", "--source-dir", self.command.source_dir, *self.settings(interrupted),
                         "--order", self.work_path("order.json"), "--failures", self.work_path("failures.txt"),
                         "--out", self.work_path("facts.json"))
                or analysis("compare", self.work_path("records.jsonl"), "--facts", self.work_path("facts.json"),
                            "--out", self.out, stdout=table))
        return code, table.getvalue()

    def settings(self, interrupted):
        chosen = self.chosen
        settings = {"rounds": chosen.rounds, "frames": chosen.frames, "warmup": chosen.warmup,
                    "interrupted": "true" if interrupted else "false",
                    **(self.baseline.settings() if self.baseline else {})}
        arguments = [text for key, value in settings.items() for text in ("--setting", f"{key}={value}")]
        return [*arguments, "--list-setting", "rows=" + ",".join(self.names())]

    def finish(self, verdict):
        """The compare's code: the signal's after one, else the gate's with --gate, else 1 after a
        failed run."""
        name = self.command.name
        if STOPS.interrupted:
            print(f"{name}: interrupted ({STOPS.name}); the rows that finished are written", file=sys.stderr)
            return STOPS.code
        if self.failures:
            print()
            for failure in self.failures:
                print(f"{name}: {failure}", file=sys.stderr)
        if self.chosen.gate:
            return verdict
        return 1 if self.failures else 0


def print_tail(log, lines):
    """The last lines of a log, indented, on standard error."""
    with open(log, encoding="utf-8", errors="replace") as text:
        for line in text.readlines()[-lines:]:
            print("    " + line.rstrip("\n"), file=sys.stderr)
