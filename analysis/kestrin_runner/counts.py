"""The compare's rows counted in instructions instead of timed: every row's benchmark program runs
under callgrind (count_run.py) twice, with a short and a long run of measured frames, each run on
an X server of its own and on a pair of the CPUs this command may use, at most one run per pair
at a time. Per row: instructions per frame over the long run's frames after those the short run
counts (within one process, so nothing that differs between processes in the first frames enters
it), instructions from exec to the end of the first frame, both split by object and by nearest
caller, and the ratio to the row's bare-engine row. One row of each kind is counted a second time,
both runs in processes of their own, which gives the ± of that kind's figures. With --baseline
every row is counted from the baseline's build too, as ROW@baseline, and set against it. Writes
into a new folder under the output parent: results.json, results.md (the table, also printed),
chart.png, rows/ (each row's full split, functions included) and logs/.

Interrupted (Ctrl-C, SIGTERM, SIGHUP), it ends the runs still going, reports the rows it finished
and exits with 130, 143 or 129; a row whose program fails is named with its log, the other rows are
reported, and the exit code is 1."""

import os
import queue
import re
import sys
import threading
import time
from dataclasses import dataclass, replace
from typing import Optional

from kestrin_analysis import catalog
from kestrin_analysis.baseline import BASELINE_SUFFIX

from . import build, count_settings, cpus, folders, processes, tools
from .analysis import analysis, analysis_output
from .count_run import FRAME_FUNCTION, CountedRun, count
from .gate import BASELINE, check_gate
from .options import Option
from .stops import STOPS
from .timed import clock

USAGE = """  scripts/bench.sh --instructions [--rows LIST] [--frames SHORT,LONG] [--repeat LIST] [--jobs N]
                                  [--row NAME|PROGRAM|ARGUMENTS|BARE_ROW[|FRAME_FUNCTION] ...]
                                  [--against TEXT] [--points] [--baseline REF [--gate FACTOR]]
                                  [--out PARENT]

  --rows     rows to count, comma-separated, with the bare-engine rows they are set against
             (default: all)
  --frames   measured frames of the short and the long run (default 2,10)
  --repeat   the rows counted a second time, short and long run, each in a process of its own,
             for the ± of the rows of their kind (default one of each kind: of the rows set
             against one bare-engine row, the first; with --points, of each mode; "none": no
             repeat, no ±)
  --jobs     runs at a time (default: one per pair of CPUs, fewer if memory is short)
  --row      count this row instead of the compare's (repeatable): a benchmark program of the
             build tree (it takes --warmup N, --frames N and --json FILE), its arguments
             (space-separated), the row it is set against (may be empty), and for a program
             that draws without the engine the function whose return ends its frames (see
             count-run.sh)
  --against  what the rows are set against, for the table (default "bare engine")
  --points   the rows are sweep points VIEW-MODE-TECHNIQUE-SIDE: order them per side
  --baseline a commit, branch or tag of this repository, or a folder holding a build of it:
             every row is counted from its build too (made in build-baselines/<commit>/ and
             reused), as ROW@baseline, and the table sets each row against it
  --gate     FACTOR (e.g. 1.05), with --baseline: judge every row's NEW / baseline per frame and
             at start-up, and exit 0 when every row was judged and none grew by more than FACTOR
             and beyond its kind's repeat band, 1 when one did, 3 when a row cannot be judged (a
             failed run, a row not counted on one side)
  --out      parent of the output folders (default bench-results/, or $BENCH_OUT)
"""

FRAMES = re.compile(r"^([0-9]{1,6}),([0-9]{1,6})$")
ROW_SPEC = re.compile(r"^[A-Za-z0-9_.-]+\|[A-Za-z0-9_.-]+\|[^|]*\|[A-Za-z0-9_.-]*(\|[A-Za-z0-9_:~()]+)?$")
# A run under callgrind holds about half a gigabyte; leave room for the rest of the machine.
MEGABYTES_PER_RUN = 768


def option_table(command):
    return (Option("--rows", "list", item="row"), Option("--frames", "text", "2,10"),
            Option("--repeat", "list", item="row"), Option("--jobs", "count", minimum=1),
            Option("--row", "repeat"), Option("--against", "text", "bare engine"), Option("--points", "flag", False),
            Option("--baseline", "path"), Option("--gate", "text"),
            Option("--out", "path", command.path("bench-results"), env="BENCH_OUT"))


@dataclass(frozen=True)
class Row:
    """A row as count_run.py runs it: its program and arguments (as one text), the row it is set
    against, the function that ends its frames and the build it comes from."""
    name: str
    program: str
    arguments: str
    bare: str = ""
    frame_function: str = ""
    build: str = ""

    @property
    def spec(self):
        return f"{self.name}|{self.program}|{self.arguments}|{self.bare}"


def catalog_rows():
    """The compare's rows; those that roll and take it roll by the fixed step."""
    return [Row(row.name, row.program,
                " ".join((*row.arguments, *(("--step", count_settings.STEP) if row.takes_step else ()))),
                row.bare or "")
            for row in catalog.ROWS]


def given_row(text):
    name, program, arguments, bare, *frame_function = text.split("|")
    return Row(name, program, arguments, bare, "".join(frame_function))


def frame_counts(command, text):
    found = FRAMES.match(text)
    if not found:
        command.refuse(f"--frames takes two whole numbers SHORT,LONG, not '{text}'")
    short, long = int(found[1]), int(found[2])
    if not 1 <= short < long:
        command.refuse(f"--frames needs 1 <= SHORT < LONG, not '{text}'")
    return short, long


def chosen_rows(command, options):
    """The rows to count, each named once, with the bare-engine rows they are set against."""
    for text in options.row:
        if not ROW_SPEC.match(text):
            command.refuse(f"--row takes NAME|PROGRAM|ARGUMENTS|BARE_ROW[|FRAME_FUNCTION], not '{text}'")
    table = {}
    for row in [given_row(text) for text in options.row] or catalog_rows():
        if row.name in table:
            command.refuse(f"two rows named '{row.name}'")
        table[row.name] = row
    names = list(options.rows or table)
    for name in names:
        if name not in table:
            command.refuse(f"no row '{name}'; the rows: {' '.join(table)}")
    for name in list(names):
        bare = table[name].bare
        if bare and bare not in names:
            if bare not in table:
                command.refuse(f"row '{name}' is set against '{bare}', which is no row")
            names.append(bare)
    return [table[name] for name in names]


def cpu_pairs(command):
    """The pairs of CPUs the runs go on, of CORES or this process's affinity; how they were given,
    and that with the list as given, for the messages."""
    cores = command.environ.get("CORES", "")
    if cores:
        try:
            if not cpus.expand(cores):
                raise ValueError(cores)
        except ValueError:
            command.refuse(f"CORES must list CPUs such as 0-3 or 0,1,4,5, not '{cores}'")
    given, given_as = command.checked(cpus.given_cpus, command.environ)
    shown = f"{given_as} ({cores or affinity_list()})"
    if len(given) < 2:
        command.refuse(f"every run counts on a pair of CPUs, and {shown} holds one: give at least two "
                       "(taskset -c 0,1 or CORES=0,1)")
    return cpus.CpuPairs(given), given_as, shown


def affinity_list():
    """This process's CPUs as the kernel lists them, e.g. 0-14."""
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("Cpus_allowed_list:"):
                return line.split(":", 1)[1].strip()
    return cpus.listed(cpus.allowed())


def repeat_rows(command, options, rows):
    """The rows counted a second time: as asked, none, or one of each kind."""
    repeat = options.repeat
    if not repeat:
        code, lines = analysis_output("repeat-rows", *row_arguments(rows), *(["--points"] if options.points else []))
        if code:
            command.fail("cannot choose the rows to repeat")
        repeat = lines.splitlines()
    elif repeat == ["none"]:
        repeat = []
    names = [row.name for row in rows]
    for name in repeat:
        if name not in names:
            command.refuse(f"--repeat {name} is not among the rows counted")
    return repeat


def row_arguments(rows):
    return [part for row in rows for part in ("--row", row.spec)]


def runs_by_memory():
    with open("/proc/meminfo", encoding="ascii") as meminfo:
        for line in meminfo:
            if line.startswith("MemAvailable:"):
                return max(1, int(line.split()[1]) // 1024 // MEGABYTES_PER_RUN)
    return 1


@dataclass
class Plan:
    """What the count does, once every request is checked: its rows, their runs, where."""
    command: object
    options: object
    rows: list
    repeat: list
    pairs: object
    cpus_from: str
    cpus_shown: str
    slots: int
    short: int
    long: int
    out: str = ""
    work: str = ""
    baseline: Optional[build.Baseline] = None
    started: float = 0

    def runs(self):
        """The long runs first, so that the short ones fill the slots at the end; the repeats'
        after each kind."""
        return [(row, kind + again) for kind in ("long", "short")
                for row, again in [*((row, "") for row in self.rows),
                                   *((self.row(name), "-again") for name in self.repeat)]]

    def pairs_used(self):
        """The pairs the runs go on: the first free one is always taken, so only the first few."""
        return " ".join(self.pairs.pairs[:self.slots])

    def row(self, name):
        return next(row for row in self.rows if row.name == name)

    def base(self, row, kind):
        return os.path.join(self.work, f"{row.name}-{kind}")

    def counted_run(self, row, kind, pair):
        """The run of a row, on a pair of CPUs no other run has meanwhile, so that what a program
        sizes by the CPU count is the same on every machine and no two runs share a CPU. Counted:
        the first frame, the warm-up frame and the measured ones; a long run also counts, on their
        own, the frames after those the short run counts. The record's only use here is the
        machine's facts: written after the frames, it is not counted. Relative: the program runs
        in a scratch folder whose name has one length in every run."""
        frames, steady = (self.long, str(self.short + 2)) if kind.startswith("long") else (self.short, "")
        arguments = (*row.arguments.split(), "--warmup", "1", "--frames", str(frames), "--json", "record.json")
        return CountedRun(os.path.join(row.build, "stage"), self.base(row, kind),
                          os.path.join(self.work, "logs", f"{row.name}-{kind}.log"), frames + 2,
                          os.path.join(row.build, "bench", row.program), arguments, pair,
                          row.frame_function or FRAME_FUNCTION, steady)

    def clock(self):
        return clock(time.monotonic() - self.started)


def prepared(command, arguments):
    """Every request checked, the tools there and the build made: the plan, or the command ends
    (2 for a request it cannot use, 1 for a build that failed)."""
    options = command.parse(option_table(command), arguments)
    if options.gate:
        command.checked(check_gate, options.gate, options.baseline, BASELINE)
    short, long = frame_counts(command, options.frames)
    rows = chosen_rows(command, options)
    pairs, cpus_from, cpus_shown = cpu_pairs(command)
    out_given_as = "BENCH_OUT" if "--out" not in options.given and command.environ.get("BENCH_OUT") else "--out"
    tools.install_deps(command)
    tools.require_tools(command, [*tools.ANALYSIS_TOOLS, ("valgrind", "valgrind"), ("Xvfb", "xvfb"),
                                  ("xprop", "x11-utils"), ("taskset", "util-linux"), ("setarch", "util-linux")])
    repeat = repeat_rows(command, options, rows)
    build.check_baseline(command, options.baseline)
    parent = folders.output_parent(command, options.out, out_given_as)
    tree = build.benchmark_build(command)
    rows = [replace(row, build=tree) for row in rows]
    baseline = None
    if options.baseline:
        baseline = build.baseline_of(command, options.baseline)
        rows += [replace(row, name=row.name + BASELINE_SUFFIX, bare=row.bare and row.bare + BASELINE_SUFFIX,
                         build=baseline.build) for row in rows]
    for row in rows:
        build.require_program(command, row.build, row.program)
    slots = min(options.jobs or len(pairs.pairs), len(pairs.pairs), runs_by_memory())
    command.environ["LP_NUM_THREADS"] = command.environ.get("LP_NUM_THREADS") or "2"
    return Plan(command, options, rows, repeat, pairs, cpus_from, cpus_shown, slots, short, long, parent,
                baseline=baseline)


@dataclass
class Ended:
    """A run that has ended: counted (failure None), failed, or cut off by a signal."""
    row: Row
    kind: str
    failure: Optional[str] = None
    interrupted: bool = False


def count_one(plan, row, kind, pair, ended):
    """One run, in a thread of its own: its status for the analysis, and its end to the queue.
    A run a signal ended leaves no status: it is not a failure, only not counted."""
    result = Ended(row, kind, "stopped before it was counted")
    try:
        result.failure = count(plan.command, plan.counted_run(row, kind, pair))
    except OSError as error:
        result.failure = f"cannot count {row.name}: {error}"
    finally:
        plan.pairs.give_back(pair)
        result.interrupted = bool(result.failure) and STOPS.interrupted
        if not result.interrupted:
            base = plan.base(row, kind)
            with open(base + ".status", "w", encoding="utf-8") as status:
                status.write("1\n" if result.failure else "0\n")
            if result.failure:
                with open(base + ".message", "w", encoding="utf-8") as message:
                    message.write(f"count-run.sh: {result.failure}\n")
        ended.put(result)


def report(plan, result):
    if result.interrupted:
        return
    line = f"{plan.clock()} {result.row.name:<20} {result.kind:<6}"
    if result.failure:
        logs = os.path.join(plan.work, "logs")
        print(f"{line} FAILED: count-run.sh: {result.failure.replace(logs, os.path.join(plan.out, 'logs'))}",
              flush=True)
        return
    base = plan.base(result.row, result.kind)
    print(f"{line} {first_line(os.path.join(base, 'summary'))}, {first_line(os.path.join(base, 'seconds'))} s",
          flush=True)


def first_line(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.readline().rstrip("\n")
    except OSError:
        return ""


def count_all(plan):
    """Every run, at most one per pair of CPUs at a time, each reported as it ends. A signal ends
    the runs still going; those that ended before it are kept."""
    ended = queue.Queue()
    running = 0

    def collect():
        nonlocal running
        report(plan, ended.get())
        running -= 1

    for row, kind in plan.runs():
        while running >= plan.slots:
            collect()
        if STOPS.interrupted:
            break
        threading.Thread(target=count_one, args=(plan, row, kind, plan.pairs.take(), ended), daemon=True).start()
        running += 1
    while running and not STOPS.interrupted:
        collect()
    if STOPS.interrupted:
        print()
        print(f"{plan.clock()} interrupted: ending the runs still going; keeping the rows finished", flush=True)
        while running:
            collect()


def facts_arguments(plan, interrupted):
    environ = plan.command.environ
    _, version = processes.output_of(["valgrind", "--version"], env=environ)
    values = {"valgrind": version.strip(), "against": plan.options.against,
              "lp_num_threads": environ["LP_NUM_THREADS"], "short_frames": plan.short, "long_frames": plan.long,
              "runs_at_a_time": plan.slots, "cpu_pairs": plan.pairs_used(), "cpus_from": plan.cpus_from,
              "interrupted": "true" if interrupted else "false", "glibc_tunables": count_settings.GLIBC_TUNABLES,
              "valgrind_scheduling": count_settings.SCHEDULING, "address_randomisation": "off",
              **(plan.baseline.settings() if plan.baseline else {}),
              "seconds": int(time.monotonic() - plan.started)}
    return [part for key, value in values.items() for part in ("--setting", f"{key}={value}")]


def write_results(plan, interrupted):
    """results.json, results.md, chart.png, rows/ and logs/ into the output folder; the table."""
    command, out, work = plan.command, plan.out, plan.work
    logs = os.path.join(out, "logs")
    os.makedirs(logs, exist_ok=True)
    for name in sorted(os.listdir(os.path.join(work, "logs"))):
        if name.endswith(".log"):
            folders.publish(command, os.path.join(work, "logs", name), os.path.join(logs, name))
    facts = os.path.join(work, "facts.json")
    if analysis("facts", "--source-dir", command.source_dir, *facts_arguments(plan, interrupted), "--out", facts):
        command.fail("cannot write the count's facts")
    extra = [*(["--repeat", ",".join(plan.repeat)] if plan.repeat else []),
             *(["--points"] if plan.options.points else [])]
    table = os.path.join(work, "table.md")
    with open(table, "w", encoding="utf-8") as output:
        code = analysis("counts", work, *row_arguments(plan.rows), *extra, "--facts", facts, "--logs", logs,
                        "--out", out, stdout=output)
    if code:
        command.fail("the analysis of the counted runs failed", code)
    with open(table, encoding="utf-8") as output:
        return output.read()


def show(plan, table):
    print()
    print(table, end="")
    print()
    print(f"table: {plan.out}/results.md (every figure: {plan.out}/results.json; "
          f"each row's functions: {plan.out}/rows/)")
    if os.path.isfile(os.path.join(plan.out, "chart.png")):
        print(f"chart: {plan.out}/chart.png")


def failed_rows(plan):
    """Each row whose program failed under the counter, named with its log; whether any did."""
    failed = False
    for row in plan.rows:
        for kind in ("short", "long"):
            if first_line(plan.base(row, kind) + ".status") not in ("", "0"):
                print(f"{plan.command.name}: {row.name} failed under the counter; its log: "
                      f"{plan.out}/logs/{row.name}-{kind}.log", file=sys.stderr)
                failed = True
                break
    return failed


def announce(plan):
    if plan.pairs.unused is not None:
        print(f"CPU {plan.pairs.unused} stays unused: {plan.cpus_shown} holds an odd count of CPUs, and every run "
              "counts on a pair")
    if plan.baseline:
        plan.baseline.announce()
    print(f"{len(plan.rows)} rows, {len(plan.runs())} runs under callgrind, {plan.slots} at a time on CPU pairs "
          f"{plan.pairs_used()}; measured frames per run: {plan.short} (short), {plan.long} "
          f"(long), after 1 warm-up; LP_NUM_THREADS={plan.command.environ['LP_NUM_THREADS']}; into {plan.out}",
          flush=True)


def main(command, arguments) -> int:
    STOPS.catch()
    plan = prepared(command, arguments)
    if STOPS.interrupted:
        return STOPS.code
    plan.started = time.monotonic()
    plan.out = folders.fresh_folder(command, plan.out)
    with folders.work_folder() as work:
        plan.work = work
        os.mkdir(os.path.join(work, "logs"))
        announce(plan)
        count_all(plan)
        table = STOPS.marked(lambda interrupted: write_results(plan, interrupted))
        show(plan, table)
        if STOPS.interrupted:
            return STOPS.code
        gate_code = None
        if plan.options.gate:
            print()
            gate_code = analysis("gate", os.path.join(plan.out, "results.json"), "--factor", plan.options.gate,
                                 "--baseline")
        failed = failed_rows(plan)
        return int(failed) if gate_code is None else gate_code
