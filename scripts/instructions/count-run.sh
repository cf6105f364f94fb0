#!/usr/bin/env bash
# Counts the instructions of one run of a program with valgrind's callgrind, on an X server of its
# own, from exec to the end of its FRAMES-th frame (analysis/kestrin_runner/count_run.py says how
# and what it holds the same in every run):
#
#   scripts/instructions/count-run.sh STAGE RUN_DIR LOG FRAMES PROGRAM [ARGUMENTS...]
#
# Writes RUN_DIR/costs.json, RUN_DIR/summary and RUN_DIR/seconds; LOG gets the program's output.
# CPUS, FRAME_FUNCTION, STEADY_AFTER and LP_NUM_THREADS set the run. Exits 0 when counted, 1 when
# the program failed or drew fewer frames, 2 for a command line it cannot use.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
[[ -x /usr/bin/python3 ]] || { echo "count-run.sh: needs /usr/bin/python3 (Debian package python3), which is missing; scripts/install-deps.sh installs it" >&2; exit 2; }
exec /usr/bin/python3 "$source_dir/analysis/kestrin-run" count-run "$@"
