#!/usr/bin/env bash
# Before and after: two result folders of one kind (a compare, a sweep, an instruction count or a
# counted sweep) set against each other, row by row. Prints and writes into a new folder under
# the output parent results.md (the table), results.json and chart.png (every NEW / OLD with its
# interval against 1.0), with a header naming what differs between the two runs' machines and
# builds. Wall times of two runs made apart carry the machine's drift between them: their NEW / OLD
# is shown without a verdict, and the timed verdict is the change of each row against a reference
# of its own run (its bare-engine row, else the other rows both runs share). To decide whether a
# build is slower, run both in one run: scripts/bench.sh --baseline REF.
#
#   scripts/bench-diff.sh OLD NEW [--gate FACTOR] [--out PARENT]
#
#   --gate  judge every row: timed, by the change of its median frame against its reference;
#           counted, by its instructions per frame and at start-up (docs/benchmarks.md gives the
#           rule); exit 1 when a row is slower than FACTOR (e.g. 1.05), 3 when a row cannot be
#           judged (in one folder only, too few rounds, a failed run, no reference)
#   --out   parent of the output folders (default bench-results/diff/)
#
# Exit 0 (with --gate: every row judged, none slower), 1 when the gate tripped, 3 when it could
# not judge a row; 2, with nothing written, for folders of different kinds, a folder without a
# usable results.json, folders without a row in common, or a bad option.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
command_name=bench-diff.sh
usage() {
    sed -n '/^#   scripts/,/^#   --out/p' "$0" | sed 's/^# \{0,1\}//'
}
source "$source_dir/scripts/bench-common.sh"
for argument in "$@"; do
    [[ $argument == -h || $argument == --help ]] && { usage; exit 0; }
done
require_tools "${analysis_tools[@]}"

# The default parent goes first, so that an --out given later takes its place. The analysis takes
# this process's place: a signal that ends the command ends it, and nothing is left running.
exec /usr/bin/python3 "$source_dir/analysis/kestrin-analysis" diff --out "$source_dir/bench-results/diff" "$@"
