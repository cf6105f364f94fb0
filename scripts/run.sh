#!/usr/bin/env bash
# Builds the four executables and runs one of them on the current display:
#   scripts/run.sh [v1_dynamic|v1_static|v2_dynamic|v2_static]   (default v1_dynamic)
# Without a display to open, it runs the compare of all variants (scripts/bench.sh) on Xvfb instead.
set -euo pipefail
cd "$(dirname "$0")/.."

variant=${1:-v1_dynamic}
case "$variant" in
    v1_dynamic | v1_static | v2_dynamic | v2_static) ;;
    *) echo "unknown variant '$variant'; choose v1_dynamic, v1_static, v2_dynamic or v2_static" >&2; exit 2 ;;
esac

scripts/install-deps.sh
if ! { [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; }; then
    echo "no display${DISPLAY:+ at '$DISPLAY'} to show kestrin_$variant on:" \
        "running the compare of all variants under Xvfb instead (scripts/bench.sh)"
    unset DISPLAY
    exec scripts/bench.sh
fi
cmake -S . -B build -DBUILD_TESTING=OFF
cmake --build build -j"$(nproc)"
cd build/stage
exec "./kestrin_$variant"
