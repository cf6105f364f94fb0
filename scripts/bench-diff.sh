#!/usr/bin/env bash
# Before and after: two result folders of one kind (a compare, a sweep, an instruction count or a
# counted sweep) set against each other, row by row. Prints and writes into a new folder under
# the output parent results.md (the table), results.json and chart.png (every NEW / OLD with its
# interval against 1.0), with a header naming what differs between the two runs' machines and
# builds. Wall times of two runs made apart carry the machine's drift between them: their NEW / OLD
# is shown without a verdict, and the timed verdict is the change of each row against a reference
# of its own run (its bare-engine row, else the other rows both runs share). To decide whether a
# build is slower, run both in one run: scripts/bench.sh --baseline REF. `--help` prints the
# options.
#
# Exit 0 (with --gate: every row judged, none slower), 1 when the gate tripped, 3 when it could
# not judge a row; 2, with nothing written, for folders of different kinds, a folder without a
# usable results.json, folders without a row in common, or a bad option. The analysis takes this
# process's place: a signal that ends the command ends it, and nothing is left running.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[[ -x /usr/bin/python3 ]] || { echo "bench-diff.sh: needs /usr/bin/python3 (Debian package python3), which is missing; scripts/install-deps.sh installs it" >&2; exit 2; }
exec /usr/bin/python3 "$source_dir/analysis/kestrin-run" diff "$@"
