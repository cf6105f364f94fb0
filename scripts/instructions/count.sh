#!/usr/bin/env bash
# The compare's rows counted in instructions instead of timed (scripts/bench.sh --instructions):
# every row's benchmark program under callgrind, a short and a long run, each on an X server of
# its own and a pair of the CPUs this command may use; the table, results.json, chart.png, rows/
# and logs/ in a new folder under the output parent. `--help` prints its options;
# analysis/kestrin_runner/counts.py holds the command.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
[[ -x /usr/bin/python3 ]] || { echo "bench.sh --instructions: needs /usr/bin/python3 (Debian package python3), which is missing; scripts/install-deps.sh installs it" >&2; exit 2; }
exec /usr/bin/python3 "$source_dir/analysis/kestrin-run" counts "$@"
