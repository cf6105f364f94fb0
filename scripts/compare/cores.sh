# Sourced by the benchmark scripts after they define fail: with CORES set (e.g. 0,1) every process
# they start is pinned to those CPUs through "${pin[@]}", and llvmpipe gets as many raster threads.
pin=()
if [[ -n ${CORES:-} ]]; then
    LP_NUM_THREADS=$(taskset -c "$CORES" nproc) || fail "cannot pin to CORES='$CORES'"
    export LP_NUM_THREADS
    pin=(taskset -c "$CORES")
fi
