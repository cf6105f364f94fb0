"""kestrin-run COMMAND [OPTIONS]: each benchmark command, by the name of its module."""

import importlib
import os
import sys

from .command import Command

# Each command: its module, and its name in messages (the script that runs it).
COMMANDS = {
    "compare": ("compare", "bench.sh"),
    "counts": ("counts", "bench.sh --instructions"),
    "count-run": ("count_run", "count-run.sh"),
    "sweep": ("sweep", "sweep.sh"),
    "states": ("states", "states.sh"),
    "soak": ("soak", "soak.sh"),
    "diff": ("diff", "bench-diff.sh"),
}


def main(argv):
    if not argv or argv[0] not in COMMANDS:
        print(f"usage: kestrin-run {{{','.join(COMMANDS)}}} [OPTIONS]", file=sys.stderr)
        return 2
    module_name, name = COMMANDS[argv[0]]
    module = importlib.import_module(f".{module_name}", __package__)
    # The process's own environment: the analysis, run in this process, sees what the programs
    # see (LP_NUM_THREADS as the pinning set it).
    command = Command(name, module.USAGE, environ=os.environ,
                      argv=[sys.executable, os.path.realpath(sys.argv[0]), *argv])
    return module.main(command, argv[1:])
