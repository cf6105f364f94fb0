#!/usr/bin/env bash
# Soak test of the dynamic executables (not part of the default tests):
#   scripts/soak.sh [MINUTES]            (default 10 per executable)
#   BUILD_DIR=/tmp/elsewhere scripts/soak.sh 10
# Builds BUILD_DIR (default build/; a tree configured before keeps its settings), then runs
# kestrin_v1_dynamic and kestrin_v2_dynamic one after the other, each from a fresh copy of the
# stage on an X display of its own, pressing F, T, R, P and Print Screen in turn every few seconds.
# It samples resident memory and open files; after the first minute of warm-up it prints their
# range and fails (exit 1) if resident memory grows by more than 2 % or open files grow. A bad
# MINUTES exits 2 with the usage. Screenshots are counted and deleted as they come: they are the
# program's output, not the soak's.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[[ -x /usr/bin/python3 ]] || { echo "soak.sh: needs /usr/bin/python3 (Debian package python3), which is missing; scripts/install-deps.sh installs it" >&2; exit 2; }
exec /usr/bin/python3 "$source_dir/analysis/kestrin-run" soak "$@"
