"""kestrin-analysis COMMAND: one subcommand per job of the benchmark scripts. A file that cannot
be used ends with exit 2 naming it and its field, an output that cannot be written with exit 1
naming its folder. The commands a script runs once per process (record, sweep-record, count-run,
order, facts) import no scipy or matplotlib, which take a second to load on a busy machine."""

import argparse
import json
import os
import sys

from . import diff_cli, gate_cli, kinds, machine, order, runs
from .publish import OutputError
from .records import InputError, check_compare_results, read_object, read_text


def record_command(arguments):
    record = runs.annotated(arguments.record, arguments.round, arguments.load_average[0],
                            arguments.load_average[1], arguments.row)
    runs.append(arguments.append, record)
    print(f"median {record['frame_ms']['median']:.1f} ms" if "frame_ms" in record else "recorded")


def order_command(arguments):
    orders = order.round_orders(arguments.items, arguments.rounds, arguments.method, arguments.seed)
    if arguments.out:
        runs.write_json(arguments.out, {**kinds.stamp(kinds.ROUND_ORDER), "method": arguments.method,
                                        "seed": arguments.seed, "rounds": orders})
    for items in orders:
        print(" ".join(items))


def machine_command(arguments):
    facts = machine.host_facts(arguments.source_dir)
    if arguments.record:
        facts.update(machine.record_facts([read_object(arguments.record)]))
    print(json.dumps(facts, indent=1))


def facts_command(arguments):
    settings = dict(runs.parse_setting(text) for text in arguments.setting)
    for text in arguments.list_setting:
        key, value = runs.parse_setting(text)
        settings[key] = str(value).split(",")
    ordered = read_object(arguments.order) if arguments.order else None
    failures = []
    if arguments.failures:
        failures = [line for line in read_text(arguments.failures).splitlines() if line.strip()]
    runs.write_json(arguments.out, runs.facts(machine.host_facts(arguments.source_dir), settings,
                                              ordered, failures))


def compare_command(arguments):
    from . import compare
    if arguments.results:
        earlier = check_compare_results(arguments.results, read_object(arguments.results))
        records = earlier["records"]
        facts = {key: earlier[key] for key in ("machine", "settings", "failures")}
    else:
        records, facts = runs.load(arguments.records), runs.load_facts(arguments.facts)
    print(compare.write(compare.analyse(records, facts), arguments.out), end="")


def states_command(arguments):
    from . import states
    print(states.write(runs.load(arguments.records), runs.load_facts(arguments.facts), arguments.out), end="")


def sweep_record_command(arguments):
    from .records import check_benchmark_record
    record = check_benchmark_record(arguments.record, read_object(arguments.record))
    record["round"] = arguments.round
    record["point"] = {"name": arguments.point, "view": arguments.view, "mode": arguments.mode,
                       "technique": arguments.technique, "side": arguments.side, "engine": arguments.engine,
                       "per_batch": arguments.per_batch}
    if arguments.build:
        record["point"]["build"] = arguments.build
    if arguments.screenshot:
        record["screenshot"] = arguments.screenshot
    if arguments.picture:
        record["picture"] = read_object(arguments.picture)
    runs.append(arguments.append, record)
    print(f"median {record['frame_ms']['median']:.1f} ms" if "frame_ms" in record else "recorded")


def picture_check_command(arguments):
    from . import picture
    if arguments.missing is not None:
        runs.write_json(arguments.out, picture.missing(arguments.against, arguments.missing))
        print(f"no picture: {arguments.missing}")
        return
    if not arguments.reference or not arguments.picture:
        raise InputError("picture-check", "needs REFERENCE and PICTURE, or --missing REASON")
    print(picture.check(arguments.reference, arguments.picture, arguments.ignore_bottom, arguments.against,
                        arguments.out))


def sweep_command(arguments):
    from . import sweep
    records = sweep.load(arguments.records) if os.path.getsize(arguments.records) else []
    facts = runs.load_facts(arguments.facts)
    facts["machine"] = {**facts["machine"], **machine.record_facts(records)}
    results = sweep.analyse(records, facts, sweep.load_failures(arguments.failures))
    print(sweep.write(results, arguments.out), end="")


def count_run_command(arguments):
    from . import callgrind
    print(callgrind.write_run(arguments.dumps, arguments.frames, arguments.own, arguments.out, arguments.steady_after))


def counts_command(arguments):
    from . import counts
    try:
        specs = [counts.RowSpec(text) for text in arguments.row]
    except ValueError as error:
        raise InputError("--row", str(error))
    facts = runs.load_facts(arguments.facts)
    repeated = arguments.repeat.split(",") if arguments.repeat else []
    results = counts.analyse(arguments.work, specs, repeated, facts, arguments.logs, arguments.points)
    print(counts.write(results, arguments.out), end="")


def baseline_command(arguments):
    from . import baseline
    try:
        if arguments.resolve_only:
            commit, build = baseline.resolve(os.path.realpath(arguments.source_dir), arguments.ref)
        else:
            commit, build = baseline.prepare(arguments.source_dir, arguments.ref)
    except baseline.BaselineError as error:
        print(f"{arguments.command_name}: {error}", file=sys.stderr)
        return 2
    print(f"{commit}\t{build or ''}")


def repeat_rows_command(arguments):
    from . import counts
    try:
        specs = [counts.RowSpec(text) for text in arguments.row]
    except ValueError as error:
        raise InputError("--row", str(error))
    print("\n".join(counts.default_repeats(specs, arguments.points)))


def existing_folder(text):
    if not os.path.isdir(text):
        raise argparse.ArgumentTypeError(f"no folder '{text}'")
    return text


def parser():
    top = argparse.ArgumentParser(prog="kestrin-analysis",
                                  description="The benchmark commands' statistics, tables and charts.")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")

    record = commands.add_parser("record", help="check one program's record and append it to a run's records")
    record.add_argument("record", help="the program's JSON record")
    record.add_argument("--round", type=int, required=True)
    record.add_argument("--load-average", type=float, nargs=2, metavar=("START", "END"), required=True)
    record.add_argument("--row", help="the row's name where it is not the variant's (a row run twice)")
    record.add_argument("--append", required=True, metavar="RECORDS.jsonl")
    record.set_defaults(run=record_command)

    ordering = commands.add_parser("order", help="the order of the items in each round, one round a line")
    ordering.add_argument("items", nargs="+")
    ordering.add_argument("--rounds", type=int, required=True)
    ordering.add_argument("--method", choices=order.METHODS, default="williams")
    ordering.add_argument("--seed", type=int, default=1)
    ordering.add_argument("--out", metavar="ORDER.json", help="also write the orders there")
    ordering.set_defaults(run=order_command)

    host = commands.add_parser("machine", help="the machine's facts as JSON")
    host.add_argument("--source-dir", required=True, type=existing_folder)
    host.add_argument("--record", help="a program's record, for the renderer and the CPUs it saw")
    host.set_defaults(run=machine_command)

    facts = commands.add_parser("facts", help="a run's facts (machine, settings, order, failures) as JSON")
    facts.add_argument("--source-dir", required=True, type=existing_folder)
    facts.add_argument("--setting", action="append", default=[], metavar="KEY=VALUE")
    facts.add_argument("--list-setting", action="append", default=[], metavar="KEY=A,B,...")
    facts.add_argument("--order", metavar="ORDER.json")
    facts.add_argument("--failures", metavar="FILE", help="one failure a line")
    facts.add_argument("--out", required=True, metavar="FACTS.json")
    facts.set_defaults(run=facts_command)

    comparing = commands.add_parser(
        "compare", help="the compare's results.json, results.md, chart.png and chart.tsv, from a run's "
        "records and facts, or anew from an earlier results.json")
    comparing.add_argument("records", nargs="?", metavar="RECORDS.jsonl")
    comparing.add_argument("--facts", metavar="FACTS.json")
    comparing.add_argument("--results", metavar="RESULTS.json", help="an earlier run's results.json")
    comparing.add_argument("--out", required=True, type=existing_folder, metavar="DIR")
    comparing.set_defaults(run=compare_command)

    worst = commands.add_parser("states", help="the worst frames per T/R state: states.md")
    worst.add_argument("records", metavar="RECORDS.jsonl")
    worst.add_argument("--facts", required=True, metavar="FACTS.json")
    worst.add_argument("--out", required=True, type=existing_folder, metavar="DIR")
    worst.set_defaults(run=states_command)

    point = commands.add_parser("sweep-record", help="check one sweep run's record and append it, with its point")
    point.add_argument("record", help="the program's JSON record")
    point.add_argument("--round", type=int, required=True)
    point.add_argument("--point", required=True, help="the point's name")
    point.add_argument("--view", required=True)
    point.add_argument("--mode", required=True, choices=("dynamic", "static"))
    point.add_argument("--technique", required=True)
    point.add_argument("--side", type=int, required=True)
    point.add_argument("--engine", required=True, choices=("bench", "bare"))
    point.add_argument("--per-batch", type=int)
    point.add_argument("--screenshot", help="the screenshot this run took, as named in the sweep's folder")
    point.add_argument("--build", choices=("baseline",), help="the run is the baseline's (--baseline), not NEW's")
    point.add_argument("--picture", metavar="PICTURE.json", help="the point's picture check (picture-check)")
    point.add_argument("--append", required=True, metavar="RECORDS.jsonl")
    point.set_defaults(run=sweep_record_command)

    pictured = commands.add_parser("picture-check", help="one frame of a point against the GL floor's, pixel by pixel")
    pictured.add_argument("reference", nargs="?", metavar="REFERENCE.png", help="the frame it is held against")
    pictured.add_argument("picture", nargs="?", metavar="PICTURE.png", help="the point's frame")
    pictured.add_argument("--against", required=True, help="what drew the reference, for the record")
    pictured.add_argument("--ignore-bottom", type=int, default=0, metavar="ROWS",
                          help="rows at the bottom left out of both (a statistics panel)")
    pictured.add_argument("--missing", metavar="REASON", help="no picture to compare: record why")
    pictured.add_argument("--out", required=True, metavar="PICTURE.json")
    pictured.set_defaults(run=picture_check_command)

    swept = commands.add_parser("sweep", help="the sweep's results.json, results.md and a chart per view")
    swept.add_argument("records", metavar="RECORDS.jsonl", help="every finished run's record (may be empty)")
    swept.add_argument("--facts", required=True, metavar="FACTS.json")
    swept.add_argument("--failures", metavar="FILE", help="point, round, 0|1 (cut short), log, reason, tab-separated")
    swept.add_argument("--out", required=True, type=existing_folder, metavar="DIR")
    swept.set_defaults(run=sweep_command)

    run = commands.add_parser("count-run", help="one callgrind run's instructions per scope, object and function")
    run.add_argument("dumps", nargs="+", metavar="CALLGRIND_OUT", help="every dump file of the run")
    run.add_argument("--frames", type=int, required=True, help="the frames to count from exec")
    run.add_argument("--own", required=True, metavar="PROGRAM", help="the file name of the program's own code")
    run.add_argument("--steady-after", type=int, metavar="K", help="also count frames K+1 to FRAMES as the scope steady")
    run.add_argument("--out", required=True, metavar="COSTS.json")
    run.set_defaults(run=count_run_command)

    counted = commands.add_parser("counts", help="the instruction counts' results.json, results.md, chart.png, rows/")
    counted.add_argument("work", type=existing_folder, help="the runs' folder: ROW-KIND/costs.json, ROW-KIND.status")
    counted.add_argument("--row", action="append", required=True, metavar="NAME|PROGRAM|ARGUMENTS|BARE_ROW")
    counted.add_argument("--repeat", metavar="ROW,...", help="the rows counted a second time, short and long run")
    counted.add_argument("--points", action="store_true", help="the rows are sweep points: order them per side")
    counted.add_argument("--facts", required=True, metavar="FACTS.json")
    counted.add_argument("--logs", required=True, help="where the runs' logs are, for the failures")
    counted.add_argument("--out", required=True, type=existing_folder, metavar="DIR")
    counted.set_defaults(run=counts_command)

    base = commands.add_parser("baseline", help="the build of a commit, branch, tag or build folder to set rows "
                               "against: made in a worktree of its own, cached; prints COMMIT<tab>BUILD_DIR")
    base.add_argument("--ref", required=True, metavar="REF", help="given as --ref=REF, so that any text is taken")
    base.add_argument("--source-dir", required=True, type=existing_folder)
    base.add_argument("--command-name", default="kestrin-analysis baseline", help="for its messages")
    base.add_argument("--resolve-only", action="store_true",
                      help="only check that REF names a commit or a build; build nothing (BUILD_DIR empty for a commit)")
    base.set_defaults(run=baseline_command)

    again = commands.add_parser("repeat-rows", help="the rows a count repeats by default: one of each kind, a line each")
    again.add_argument("--row", action="append", required=True, metavar="NAME|PROGRAM|ARGUMENTS|BARE_ROW")
    again.add_argument("--points", action="store_true", help="the rows are sweep points: one of each mode")
    again.set_defaults(run=repeat_rows_command)

    diff_cli.add_to(commands)
    gate_cli.add_to(commands)
    return top


def main(argv):
    top = parser()
    arguments = top.parse_args(argv)
    if arguments.command == "compare" and bool(arguments.results) == bool(arguments.records and arguments.facts):
        top.error("compare takes RECORDS.jsonl with --facts FACTS.json, or --results RESULTS.json")
    try:
        return arguments.run(arguments) or 0
    except InputError as error:
        print(f"kestrin-analysis {arguments.command}: {error}", file=sys.stderr)
        return 2
    except OutputError as error:
        print(f"kestrin-analysis {arguments.command}: {error}", file=sys.stderr)
        return 1
