#!/usr/bin/env bash
# The worst frame in each state that T (texture filtering) and R (polygon mode) choose: every state
# of each variant run by its benchmark program, the states interleaved over several rounds, every
# process in a fresh copy of the stage. Prints the machine and, per variant and state, the worst
# frame of the rounds' runs (median and range over the rounds), their p99 and their median frame;
# writes the table and every record into a new folder under the output parent. `--help` prints the
# options and the variables it reads (BUILD_DIR, VARIANTS, CORES). Ctrl-C, SIGTERM or SIGHUP end
# the state that runs; the states that finished are written with their table (exit 130/143/129).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[[ -x /usr/bin/python3 ]] || { echo "states.sh: needs /usr/bin/python3 (Debian package python3), which is missing; scripts/install-deps.sh installs it" >&2; exit 2; }
exec /usr/bin/python3 "$source_dir/analysis/kestrin-run" states "$@"
