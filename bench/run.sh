#!/usr/bin/env bash
# Builds the benchmarks and prints the four variants' figures side by side.
#
#   bench/run.sh [ROUNDS [FRAMES [WARMUP]]]        (defaults 5, 300, 30)
#
# BUILD_DIR   build tree (default /tmp/kestrin-bench)
# CORES       e.g. 0,1: pin every process to these CPUs and give llvmpipe as many raster threads,
#             to imitate a smaller machine
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_root=${BUILD_DIR:-/tmp/kestrin-bench}
rounds=${1:-5}
frames=${2:-300}
warmup=${3:-30}

project=$source_dir
build=$build_root/main

mkdir -p "$build"
if ! { cmake -S "$project" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
       cmake --build "$build" --target kestrin_benchmarks -j"$(nproc)"; } >"$build/build.log" 2>&1; then
    grep -E 'error|Error' "$build/build.log" | head -20 >&2
    echo "build failed; see $build/build.log" >&2
    exit 1
fi

run=()
if [[ -n ${CORES:-} ]]; then
    threads=$(taskset -c "$CORES" nproc)
    export LP_NUM_THREADS=$threads
    run=(taskset -c "$CORES")
    echo "pinned to CPUs $CORES, LP_NUM_THREADS=$threads"
else
    echo "all $(nproc) CPUs, llvmpipe default threads"
fi

# One X server for the whole run: the variants run one after another and each grabs the input.
"$source_dir/tests/support/with-display.sh" "${run[@]}" \
    "$build/bench/kestrin_bench" "$build/stage" "$build/bench" "$rounds" "$frames" "$warmup"
