#!/usr/bin/env bash
# Before and after: two result folders of one kind (a compare, a sweep, an instruction count or a
# counted sweep) set against each other, row by row. Prints and writes into a new folder under
# the output parent results.md (the table), results.json and chart.png (every NEW / OLD with its
# interval against 1.0), with a header naming what differs between the two runs' machines and
# builds.
#
#   scripts/bench-diff.sh OLD NEW [--gate FACTOR] [--out PARENT]
#
#   --gate  exit 1 when a row is slower by more than FACTOR (e.g. 1.05): timed, when the lower
#           bound of its median frame's NEW / OLD interval lies above it; counted, when its
#           instructions per frame or at start-up grew by more than it
#   --out   parent of the output folders (default bench-results/diff/)
#
# Exit 0, or 1 when the gate tripped; 2, with nothing written, for folders of different kinds, a
# folder without a usable results.json, folders without a row in common, or a bad option.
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
