"""kestrin-analysis gate RESULTS.json --factor FACTOR (--against ROW | --baseline): the gate of one
finished compare, sweep or count (gate_folders.py). Prints the verdicts, adds them to the
results.json as "gate" and exits with the gate's code: 0, 1 or 3 (gate.py); 2 for bad input."""


def run(arguments):
    # Here rather than at the top: the statistics take a second to load, which the command line's
    # other commands should not wait for.
    from . import gate_folders
    return gate_folders.run(arguments)


def add_to(commands):
    command = commands.add_parser(
        "gate", help="the gate of a finished compare or sweep: every row against one row, paired per round",
        description="Exit 0 when every row is judged and none is slower than FACTOR times ROW's, 1 when one "
                    "is, 3 when a row cannot be judged, 2 for bad input.")
    command.add_argument("results", metavar="RESULTS.json")
    command.add_argument("--factor", required=True, metavar="FACTOR")
    reference = command.add_mutually_exclusive_group(required=True)
    reference.add_argument("--against", metavar="ROW",
                           help="the row (a compare) or technique (a sweep) every other is set against")
    reference.add_argument("--baseline", action="store_true",
                           help="every row against its own ROW@baseline (a run with --baseline, timed or counted)")
    command.set_defaults(run=run)
