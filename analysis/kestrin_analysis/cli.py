"""kestrin-analysis COMMAND: one subcommand per job of the benchmark scripts. A file that cannot
be used ends with exit 2 naming it and its field, an output that cannot be written with exit 1
naming its folder. The commands a script runs once per process (record, order, facts) import no
scipy or matplotlib, which take a second to load on a busy machine."""

import argparse
import json
import os
import sys

from . import diff_cli, machine, order, runs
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
        runs.write_json(arguments.out, {"method": arguments.method, "seed": arguments.seed,
                                        "rounds": orders})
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
    diff_cli.add_to(commands)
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
