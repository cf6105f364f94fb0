"""bench-diff.sh: two result folders of one kind set against each other. The tools are checked
here; the analysis then takes this process's place, so that a signal that ends the command ends
the analysis and nothing is left running."""

import os
import sys

from . import build, tools

USAGE = """\
  scripts/bench-diff.sh OLD NEW [--gate FACTOR] [--out PARENT]

  --gate  judge every row: timed, by the change of its median frame against its reference;
          counted, by its instructions per frame and at start-up (docs/benchmarks.md gives the
          rule); exit 1 when a row is slower than FACTOR (e.g. 1.05), 3 when a row cannot be
          judged (in one folder only, too few rounds, a failed run, no reference)
  --out   parent of the output folders (default bench-results/diff/)
"""


def main(command, arguments):
    if "-h" in arguments or "--help" in arguments:
        print(USAGE, end="")
        return 0
    tools.require_tools(command, tools.ANALYSIS_TOOLS)
    program = build.analysis_program(command)
    # The default parent goes first, so that an --out given later takes its place.
    sys.stdout.flush()
    sys.stderr.flush()
    os.execve(program[0], [*program, "diff", "--out", command.path("bench-results", "diff"), *arguments],
              command.environ)
