"""The sweep: how each technique's cost grows with the field. The benchmark program runs at every
side for every instancing technique, plain entities, static geometry (static only) and the two GL
floors, with rolling and with still cubes, in every view asked for, the points in a new order each
round on one X display, every process in a fresh copy of the stage. Writes into a new folder under
the output parent: results.json (every record, the machine, a summary per point, the shape of each
curve), results.md (the tables per view, also printed), sweep.png (the first view) and
sweep-<view>.png (each other view), one screenshot per view, mode and technique, one
logs/<point>-round<N>.log per run, one logs/<point>-picture.log per picture check and, of a point
whose picture differs, pictures/<point>.png beside the raw-gl picture it was held against.
Counted (--instructions, --decide), every point is a row of the instruction count instead.

BUILD_DIR: a build tree to take the programs from as it is; without it build/ is configured and
the benchmark target built there. CORES (e.g. 0,1): every process pinned to these CPUs, and
llvmpipe given as many raster threads. A signal stops the running point, marks it incomplete,
writes what finished and ends the sweep with its code (Ctrl-C 130, SIGTERM 143, SIGHUP 129). A
point that fails is named with its log and the sweep goes on; it then exits with 1."""

import glob
import os
import re
import shutil
import sys
import time
from dataclasses import dataclass
from typing import Optional

from kestrin_analysis.baseline import BASELINE_SUFFIX
from kestrin_analysis.catalog import ENGINES, MODES, TECHNIQUES, VIEWS, Point

from . import build, folders, processes, sweep_counted, timed
from .analysis import analysis
from .display import rerun_on_xvfb_without_display
from .gate import check_gate_reference
from .options import Option, UsageError
from .stops import STOPS
from . import sweep_pictures as pictures
from .sweep_pictures import PictureCheck
from .sweep_points import points_of, program_line

USAGE = """\
  scripts/sweep.sh [--quick] [--instructions] [--decide] [--sides LIST] [--techniques LIST] [--modes LIST]
                   [--views LIST] [--share S] [--per-batch LIST] [--engine bench|bare]
                   [--window WxH] [--rounds N] [--frames N] [--warmup N] [--order METHOD]
                   [--seed N] [--no-picture-check] [--baseline REF] [--out PARENT]
                   [--gate FACTOR [--gate-against TECHNIQUE]]

  --quick       sides 50,100,250, one round (no intervals), 5 frames: about a minute a view
  --instructions  count every point's instructions per frame and per start-up instead of
                timing it (scripts/bench.sh --instructions, 2 and 10 measured frames; 1 and 3
                with --quick), each set against the entities point of its side, mode and view,
                which is counted with it; --rounds, --frames, --warmup, --order and --seed do
                not apply
  --decide      the decision table: --instructions with the whole field in view at sides
                50,100,250,500 (or --sides), every technique ranked per mode by its engine's
                instructions per cube apart from the driver's per drawn cube; about 1 3/4 hours
                on 2 CPUs (side 500 alone 1 hour), half that on 4
  --sides       comma-separated sides, 1 to 1000 (default 50,100,175,250,350,500)
  --techniques  comma-separated (default all: HWInstancingBasic,ShaderBased,TextureVTF,
                HWInstancingVTF,entities,static-geometry,raw-gl,raw-gl-pretransformed;
                static-geometry runs static only; raw-gl is bench/kestrin_raw_gl, the same field
                on OpenGL with no engine, instanced; raw-gl-pretransformed its floor without
                instancing, every cube's vertices transformed into one buffer)
  --modes       dynamic, static or both (default dynamic,static)
  --views       comma-separated camera views: fixed (the deliverable's camera), whole (the
                whole field in view), partial (a stated share of it in view) (default fixed)
  --share       the share of the field the partial view holds, passed to the programs
  --per-batch   comma-separated instances per batch of the instancing techniques, a further
                axis (default the programs')
  --engine      bench (default: the benchmark program, with its overlay and input) or bare
                (bench/kestrin_plain_field: the engine alone, so that engine against GL is the
                engine's own cost)
  --window      the window size WxH of every program (default the saved configuration's)
  --rounds      rounds over all points (default 3)
  --frames      measured frames per run (default 10)
  --warmup      frames drawn before measuring (default 3)
  --order       the points' order in each round: williams (default) or random
  --seed        the random order's seed (default 1)
  --no-picture-check  skip the picture check: before the rounds every point's program draws
                1 warm-up and 3 measured frames, each rolled by a fixed step of 0.3 s, and its
                last frame is held against raw-gl's; a point whose picture differs is marked
                PICTURE DIFFERS (not with --instructions)
  --baseline    a commit, branch or tag of this repository, or a folder holding a build of it:
                every point also runs from its build (made in build-baselines/<commit>/ and
                reused), as POINT@baseline, in the same rounds and one order over both builds'
                points, and each point is set against it round by round; counted, every row is
                (scripts/bench.sh --instructions --baseline)
  --out         parent of the output folders (default bench-results/sweep/)
  --gate        FACTOR (e.g. 1.05): after the tables, judge every point against its baseline
                (--baseline; counted too) or against the --gate-against technique's point of
                the same view, mode and side, paired per round; exit 0 when every point was judged and none is slower than FACTOR, 1
                when one is, 3 when a point cannot be judged (one round, a failed run, no
                such point); against a technique timed only
  --gate-against  TECHNIQUE: the technique the gate sets every point against
"""

TABLE = (
    Option("--quick", "flag", False),
    Option("--instructions", "flag", False),
    Option("--decide", "flag", False),
    Option("--sides", "counts", [50, 100, 175, 250, 350, 500], minimum=1, maximum=1000, item="side"),
    Option("--techniques", "list", list(TECHNIQUES), values=TECHNIQUES, item="technique"),
    Option("--modes", "list", list(MODES), values=MODES, item="mode"),
    Option("--views", "list", ["fixed"], values=VIEWS, item="view"),
    Option("--share", "text", ""),
    Option("--per-batch", "counts", [], minimum=1, item="size"),
    Option("--engine", "choice", "bench", values=ENGINES),
    Option("--window", "text", ""),
    Option("--rounds", "count", 3, minimum=1),
    Option("--frames", "count", 10, minimum=1),
    Option("--warmup", "count", 3, minimum=0),
    Option("--order", "choice", "williams", values=("williams", "random")),
    Option("--seed", "count", 1, minimum=0),
    Option("--no-picture-check", "flag", False),
    Option("--baseline", "path", ""),
    Option("--out", "path", None),
    Option("--gate", "text", ""),
    Option("--gate-against", "text", ""),
)
# What --quick makes of the options not given.
QUICK = {"--sides": [50, 100, 250], "--rounds": 1, "--frames": 5, "--warmup": 2}
DECIDE_SIDES = [50, 100, 250, 500]
TIMING = ("--rounds", "--frames", "--warmup", "--order", "--seed")
SHARE = re.compile(r"^(0?\.[0-9]+|1(\.0*)?)$")
NO_SHARE = re.compile(r"^0?\.0*$")
WINDOW = re.compile(r"^[0-9]{1,5}x[0-9]{1,5}$")


def settled(command, settings):
    """The options with --decide's and --quick's defaults, every combination checked."""
    given = settings.given
    if settings.decide:
        if "--views" in given:
            raise UsageError("--decide counts with the whole field in view: no --views")
        settings["instructions"], settings["views"] = True, ["whole"]
        if "--sides" not in given:
            settings["sides"] = DECIDE_SIDES
    check_gate_reference(settings.gate, settings.gate_against, settings.baseline, "--gate-against TECHNIQUE")
    if settings.gate_against and settings.gate_against not in settings.techniques:
        raise UsageError(f"--gate-against: '{settings.gate_against}' is not one of the techniques swept "
                         f"({' '.join(settings.techniques)})")
    if settings.gate and settings.instructions and not settings.baseline:
        raise UsageError("--gate against a technique is timed only; a counted sweep is gated with --baseline")
    if settings.quick:
        for name, value in QUICK.items():
            if name not in given:
                settings[name.lstrip("-")] = value
    if settings.share and "partial" not in settings.views:
        raise UsageError("--share applies to the partial view only")
    if settings.share and (not SHARE.match(settings.share) or NO_SHARE.match(settings.share)):
        raise UsageError(f"--share takes a share of the field above 0 and at most 1, not '{settings.share}'")
    if settings.window and not WINDOW.match(settings.window):
        raise UsageError(f"--window takes WIDTHxHEIGHT, not '{settings.window}'")
    if settings.instructions:
        if settings.no_picture_check:
            raise UsageError("--no-picture-check does not apply to --instructions, which draws no picture to check")
        for name in TIMING:
            if name in given:
                raise UsageError(f"{name} does not apply to --instructions, which counts 2 and 10 frames")
    settings["out"] = settings.out or command.path("bench-results", "sweep")
    return settings


def main(command, arguments):
    STOPS.catch()
    settings = command.checked(settled, command, command.parse(TABLE, arguments))
    points = points_of(settings)
    if not points:
        command.refuse("no point to run: static-geometry runs in static mode only")
    if settings.instructions:
        return sweep_counted.count(command, settings, points)
    return TimedSweep(command, settings, points).run()


@dataclass(frozen=True)
class PointRun:
    """One process of a point in one round, from this build or, as POINT@baseline, the baseline's."""
    name: str
    round_number: int
    point: Point
    baseline_build: Optional[str] = None

    @property
    def log_name(self):
        return f"{self.name}-round{self.round_number}.log"


class TimedSweep:
    """Every point timed in rounds, each process from a fresh copy of the stage, through this
    build's launcher that reads the clock at its exec."""

    def __init__(self, command, settings, points):
        self.command, self.settings, self.points = command, settings, points
        self.pin = []
        self.build = self.stage = self.baseline = self.out = self.work = self.order = None
        self.records = self.failures = None
        # The largest side of each view, mode and technique is photographed in the last round.
        self.largest = max(settings.sides)

    def run(self):
        self.prepare()
        with folders.work_folder() as work:
            self.work = work
            for folder in ("logs", "shots", "pictures"):
                os.mkdir(os.path.join(work, folder))
            self.records, self.failures = os.path.join(work, "records.jsonl"), os.path.join(work, "failures.tsv")
            open(self.records, "w").close()
            open(self.failures, "w").close()
            self.order = os.path.join(work, "order.json")
            checked = PictureCheck(self)
            if not self.settings.no_picture_check:
                checked.run(self.points)
            self.run_rounds(checked)
            if STOPS.interrupted:
                print(f"interrupted ({STOPS.name}): writing what finished", flush=True)
            return self.write_results()

    def prepare(self):
        """Everything checked and built before the output folder is made."""
        settings, command = self.settings, self.command
        self.pin = timed.check_tools(command)
        build.check_baseline(command, settings.baseline)
        rerun_on_xvfb_without_display(command)
        self.build = build.benchmark_build(command)
        self.stage = os.path.join(self.build, "stage")
        if settings.baseline:
            self.baseline = build.baseline_of(command, settings.baseline)
        build.require_programs(command, self.build, self.baseline and self.baseline.build, self.programs())
        if settings.window:
            self.check_window()
        if STOPS.interrupted:
            command.fail(f"interrupted ({STOPS.name}) before any point ran")
        self.out = folders.fresh_folder(command, folders.output_parent(command, settings.out, "--out"))

    def programs(self):
        """Every program the sweep runs: the picture check holds every point against raw-gl's, and
        the bare engine's program checks a window against this display's driver."""
        needed = [] if self.settings.no_picture_check else ["kestrin_raw_gl"]
        if self.settings.window:
            needed.append("kestrin_plain_field")
        for point in self.points:
            program = program_line(point, self.settings)[0]
            if program not in needed:
                needed.append(program)
        return needed

    def check_window(self):
        """A window beyond what the driver draws is refused once, before any point runs; --help makes
        the program check its options and stop."""
        program = os.path.join(self.build, "bench", "kestrin_plain_field")
        code, errors = processes.errors_of([*self.pin, program, "--window", self.settings.window, "--help"],
                                           env=self.command.environ)
        if code:
            refusal = (errors.splitlines() or [""])[0]
            self.command.refuse(refusal.removeprefix(f"{program}: "))

    # The work folder and the output folder.

    def log_path(self, name):
        return os.path.join(self.work, "logs", name)

    def out_path(self, name):
        return os.path.join(self.out, "logs", name)

    def folder_in_out(self, name):
        folder = os.path.join(self.out, name)
        try:
            os.makedirs(folder, exist_ok=True)
        except OSError:
            self.command.fail(f"cannot create the folder '{folder}'")
        return folder

    def publish(self, source, target):
        folders.publish(self.command, source, target)

    def publish_log(self, name):
        self.folder_in_out("logs")
        self.publish(self.log_path(name), self.out_path(name))

    # The rounds.

    def runs(self):
        """Every run's name and what it runs: each point, and with --baseline each point again from
        the baseline's build as POINT@baseline."""
        runs = {point.name: (point, None) for point in self.points}
        if self.baseline:
            runs.update({point.name + BASELINE_SUFFIX: (point, self.baseline.build) for point in self.points})
        return runs

    def run_rounds(self, pictures):
        settings = self.settings
        runs = self.runs()
        orders = timed.round_orders(self.command, settings.rounds, settings.order, settings.seed, self.order,
                                    list(runs))
        total = len(runs) * settings.rounds
        if self.baseline:
            self.baseline.announce("point", "POINT@baseline")
        print(f"{len(runs)} points × {settings.rounds} rounds, frames per run: {settings.warmup} warm-up + "
              f"{settings.frames} measured, views: {' '.join(settings.views)}, engine: {settings.engine}, "
              f"order: {settings.order}; into {self.out}", flush=True)
        started, done = time.monotonic(), 0
        for round_number, order in enumerate(orders, 1):
            for number, name in enumerate(order, 1):
                if STOPS.interrupted:
                    return
                elapsed = time.monotonic() - started
                left = "?:??"
                if done:
                    seconds = int(elapsed) * (total - done) // done
                    left = f"{seconds // 60}:{seconds % 60:02d}"
                print(f"{timed.clock(elapsed)} round {round_number}/{settings.rounds}  point {number}/{len(order)}"
                      f"  {name:<40} {left} left  ", end="", flush=True)
                point, baseline_build = runs[name]
                picture = None if baseline_build else pictures.verdict_of(point)
                said = self.run_point(PointRun(name, round_number, point, baseline_build), picture)
                if said:
                    print(said, flush=True)
                done += 1

    def run_point(self, run, picture):
        """One process of one point in one round; what to print of it. Never stops the sweep."""
        settings = self.settings
        log = self.log_path(run.log_name)
        directory = os.path.join(self.work, f"{run.name}-{run.round_number}")
        # The baseline's points run its own programs and stage, through this build's clock.
        tree = run.baseline_build or self.build
        line = program_line(run.point, settings)
        record = os.path.join(directory, "record.json")
        arguments = [*line[1:], "--warmup", str(settings.warmup), "--frames", str(settings.frames), "--json", record]
        recorded = ["--build", "baseline"] if run.baseline_build else []
        shot = None
        if run.round_number == settings.rounds and run.point.side == self.largest and not run.baseline_build:
            shot = run.point.screenshot
            arguments += ["--screenshot", os.path.join(self.work, "shots", shot)]
            # Rolled by the fixed step, the screenshots of one view and mode show the same pose.
            if run.point.mode != "static":
                arguments += ["--step", pictures.STEP]
            recorded += ["--screenshot", shot]
        if picture:
            recorded += ["--picture", picture]
        # The log exists before the process does: a signal can stop it before it opens its output.
        open(log, "wb").close()
        code = timed.run_from_stage(os.path.join(tree, "stage"), directory,
                                    [*self.pin, os.path.join(self.build, "bench", "kestrin_timed_exec"),
                                     os.path.join(tree, "bench", line[0]), *arguments], log, self.command.environ)
        said = self.outcome(run, code, line[0], record, recorded)
        shutil.rmtree(directory, ignore_errors=True)
        self.publish_log(run.log_name)
        if shot and os.path.isfile(os.path.join(self.work, "shots", shot)):
            self.publish(os.path.join(self.work, "shots", shot), os.path.join(self.out, shot))
        return said

    def outcome(self, run, code, program, record, recorded):
        """The run's record appended to the sweep's, or its failure noted; what to print of it."""
        log, published_log = self.log_path(run.log_name), self.out_path(run.log_name)
        if STOPS.interrupted:
            self.note_failure(run, f"interrupted by {STOPS.name} before it finished", True)
            return "interrupted"
        if code == 3:
            self.note_failure(run, f"refused: {refusal_of(log)}")
            return f"refused by the render system; see {published_log}"
        if code:
            self.note_failure(run, f"exit {code}: {error_line(log, program, self.build)}")
            return f"FAILED (exit {code}); its output is in {published_log}"
        point = run.point
        with open(log, "a", encoding="utf-8") as errors:
            code = analysis("sweep-record", record, "--round", run.round_number, "--point", run.name,
                            "--view", point.view, "--mode", point.mode, "--technique", point.technique,
                            "--side", point.side, "--engine", self.settings.engine,
                            *(["--per-batch", point.per_batch] if point.per_batch else []), *recorded,
                            "--append", self.records, stderr=errors)
        if code:
            self.note_failure(run, f"no readable record: {last_line(log)}")
            return f"FAILED: no readable record; its output is in {published_log}"
        return None

    def note_failure(self, run, reason, incomplete=False):
        """Point, round, whether it was cut short, its log and the reason, for the analysis."""
        with open(self.failures, "a", encoding="utf-8") as failures:
            failures.write(f"{run.name}\t{run.round_number}\t{int(incomplete)}\t{self.out_path(run.log_name)}\t"
                           f"{reason.replace(chr(9), ' ')}\n")

    # The results.

    def facts(self, interrupted):
        settings, path = self.settings, os.path.join(self.work, "facts.json")
        listed = {"sides": settings.sides, "techniques": settings.techniques, "modes": settings.modes,
                  "views": settings.views}
        if settings.per_batch:
            listed["per_batch"] = settings.per_batch
        values = {"rounds": settings.rounds, "frames": settings.frames, "warmup": settings.warmup,
                  "engine": settings.engine, "interrupted": str(interrupted).lower(),
                  "share": settings.share or "default", "window": settings.window or "saved configuration",
                  **(self.baseline.settings() if self.baseline else {})}
        code = analysis("facts", "--source-dir", self.command.source_dir,
                        *[f"--setting={key}={value}" for key, value in values.items()],
                        *[f"--list-setting={key}={','.join(map(str, items))}" for key, items in listed.items()],
                        "--order", self.order, "--out", path)
        if code:
            sys.exit(code)
        return path

    def write_results(self):
        """The analysis writes the results whole, a signal meanwhile notwithstanding; one that came
        after the facts were taken has them written again, marked interrupted."""
        table = os.path.join(self.work, "table.md")
        code = STOPS.marked(lambda interrupted: self.analyse(interrupted, table))
        if code:
            print(f"{self.command.name}: the analysis of {self.records} failed", file=sys.stderr)
            return code
        with open(table, encoding="utf-8") as output:
            print(f"\n{output.read()}")
        print(f"tables:  {self.out}/results.md (every record: {self.out}/results.json)")
        for chart in sorted(glob.glob(os.path.join(self.out, "sweep*.png"))):
            print(f"chart:   {chart}")
        return self.end()

    def analyse(self, interrupted, table):
        """The sweep's results written from its facts, the table into TABLE; the analysis' code."""
        facts = self.facts(interrupted)
        with open(table, "w", encoding="utf-8") as output:
            return analysis("sweep", self.records, "--facts", facts, "--failures", self.failures, "--out",
                            self.out, stdout=output)

    def end(self):
        """A signal ends the sweep with its code, what finished written; else the gate's verdict,
        or 1 when a point was not measured."""
        code = 1 if os.path.getsize(self.failures) else 0
        if self.settings.gate and not STOPS.interrupted:
            print(flush=True)
            code = analysis("gate", os.path.join(self.out, "results.json"), "--factor", self.settings.gate,
                            *(["--baseline"] if self.settings.baseline else []),
                            *(["--against", self.settings.gate_against] if self.settings.gate_against else []))
        if STOPS.interrupted:
            print(f"{self.command.name}: interrupted ({STOPS.name}); what finished is written", file=sys.stderr)
            return STOPS.code
        return code

def last_line(log):
    with open(log, encoding="utf-8", errors="replace") as text:
        return (text.read().splitlines() or [""])[-1]


def refusal_of(log):
    """The render system's refusal in a log, else its last line."""
    with open(log, encoding="utf-8", errors="replace") as text:
        lines = text.read().splitlines() or [""]
    return next((line for line in lines if "cannot draw" in line), lines[-1])


def error_line(log, program, build_tree):
    """The program's own error line ("PROGRAM: what went wrong"), rather than what follows it there,
    such as its usage text; the log's last line where it wrote none."""
    with open(log, encoding="utf-8", errors="replace") as text:
        lines = text.read().splitlines() or [""]
    own = [line for line in lines if f"{program}: " in line]
    return (own or lines)[-1].removeprefix(f"{build_tree}/bench/")
