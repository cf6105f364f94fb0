"""kestrin-analysis diff OLD NEW [--gate FACTOR] [--out PARENT]: the before/after of two result
folders. Exit 0; with --gate, 1 when a row is slower than FACTOR and 3 when a row cannot be judged
(see gate.py); 1 also when a file could not be written in the new folder; 2 for folders that cannot
be compared or a bad option (an --out where no folder can be made included), with nothing
written."""

import argparse

from .publish import OutputError
from .records import InputError


def gate_factor(text):
    # Here rather than at the top, like the statistics below: only a gate needs them.
    from . import gate
    try:
        return gate.factor_of(text)
    except gate.FactorError as error:
        raise argparse.ArgumentTypeError(str(error))


def run(arguments):
    # Here rather than at the top: the statistics and charts take a second to load, which the
    # command line's other commands should not wait for.
    from . import diff, diff_report

    old, new = diff.load_pair(arguments.old, arguments.new)
    results = diff.compare(old, new, arguments.gate)
    try:
        out = diff_report.fresh_folder(arguments.out)
    except OutputError as error:
        raise InputError("--out", str(error))
    text = diff_report.write(results, out)
    print(text, end="")
    print(f"\ntable: {out}/results.md (every figure: {out}/results.json)\nchart: {out}/chart.png")
    return results["gate"]["exit_code"] if results["gate"] else 0


def add_to(commands):
    command = commands.add_parser(
        "diff", help="NEW / OLD of two result folders of one kind, with a gate for CI",
        description="NEW / OLD of two result folders of one kind (compare, sweep, instruction counts), "
                    "with the machines' differences; with --gate exit 1 when a row is slower than FACTOR, "
                    "3 when a row cannot be judged; 2 for bad input.")
    command.add_argument("old", metavar="OLD", help="the result folder before")
    command.add_argument("new", metavar="NEW", help="the result folder after")
    command.add_argument("--gate", type=gate_factor, metavar="FACTOR",
                         help="exit 1 when a row is slower than FACTOR (e.g. 1.05), 3 when a row cannot be "
                              "judged: timed, by the change of its median frame against its reference row; "
                              "counted, by the count")
    command.add_argument("--out", default="bench-results/diff", metavar="PARENT",
                         help="parent of the new output folder (default bench-results/diff)")
    command.set_defaults(run=run)
