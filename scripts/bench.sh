#!/usr/bin/env bash
# Compares the variants side by side: the four deliverables, the tuned rows of v1_dynamic and the
# bare engine's rows of the same scene, each run by its own program, interleaved over several
# rounds on one X display, every process in a fresh copy of the stage and timed from its exec.
# Writes into a new folder under the output parent: results.json (every record, the machine and
# the 95 % intervals), results.md (the table, also printed), chart.png and one
# screenshot_<row>.png per row. A row whose program fails is named with its log; the other rows'
# results are still written, and the compare ends with code 1. `--help` prints its options;
# `--instructions` counts the same rows in instructions instead. BUILD_DIR: a build tree to take
# the programs from as it is (else build/ is configured and built); CORES (e.g. 0,1): pin every
# process to these CPUs and give llvmpipe as many raster threads; without a usable DISPLAY the runs
# go to an Xvfb display of their own. The command itself: analysis/kestrin_runner/compare.py.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
[[ -x /usr/bin/python3 ]] || { echo "bench.sh: needs /usr/bin/python3 (Debian package python3), which is missing; scripts/install-deps.sh installs it" >&2; exit 2; }
[[ ${1:-} == --instructions ]] && exec /usr/bin/python3 "$source_dir/analysis/kestrin-run" counts "${@:2}"
exec /usr/bin/python3 "$source_dir/analysis/kestrin-run" compare "$@"
