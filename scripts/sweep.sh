#!/usr/bin/env bash
# How each technique's cost grows with the field: the benchmark program run at every side for
# every instancing technique, plain entities, static geometry (static only) and the two GL floors,
# with rolling and with still cubes, in every view asked for, each round in a new order; or, with
# --instructions or --decide, every point's instructions counted. Writes results.json, results.md,
# the charts, screenshots and every run's log into a new folder under the output parent.
# `--help` prints its options; docs/benchmarks.md describes them, its files and exit codes. The
# work is analysis/kestrin_runner/sweep.py's.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[[ -x /usr/bin/python3 ]] || {
    echo "sweep.sh: needs /usr/bin/python3 (Debian package python3), which is missing; scripts/install-deps.sh installs it" >&2
    exit 2
}
exec /usr/bin/python3 "$source_dir/analysis/kestrin-run" sweep "$@"
