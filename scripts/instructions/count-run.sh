#!/usr/bin/env bash
# Counts the instructions of one run of a program with valgrind's callgrind: every thread, the GL
# rasteriser's included, on an X server of its own (on a shared one the clients' wait loops spin
# and the counts vary several-fold), in a fresh copy of the stage, from exec to the end of its
# FRAMES-th frame. Callgrind dumps its counts each time Ogre::Root::renderOneFrame() (or
# FRAME_FUNCTION) returns, which marks the end of every frame; it records the object of every
# function, which cachegrind does not.
#
#   scripts/instructions/count-run.sh STAGE RUN_DIR LOG FRAMES PROGRAM [ARGUMENTS...]
#
# The program runs in a scratch folder of a fixed-length name, so relative paths in ARGUMENTS name
# files there; what it writes as record.json is kept as RUN_DIR/record.json.
#
# Writes RUN_DIR/costs.json (every function's count per scope, by its own code and by its nearest
# caller: kestrin-analysis count-run), RUN_DIR/summary (frames and instructions, one line) and
# RUN_DIR/seconds (wall time of the run); the program's and valgrind's output go to LOG. Exits 0
# when counted, 1 when the program failed or drew fewer frames, with a message naming LOG.
#
# LP_NUM_THREADS  llvmpipe's raster threads (default 2)
# CPUS            e.g. 0,1: pin the run, its X server included, to these CPUs, which the program
#                 then sees as its CPU count
# FRAME_FUNCTION  the function whose return ends a frame, for programs that draw without the
#                 engine (default Ogre::Root::renderOneFrame(); e.g. SDL_GL_SwapWindow)
# STEADY_AFTER    K: also count frames K+1 to FRAMES on their own (costs.json's scope "steady")
# Mesa's shader cache is off, so that each run compiles its shaders and no count depends on an
# earlier run's cache.
#
# What moves a count between two processes of the same run is held the same in every run.
# Valgrind runs one thread at a time; by default which waiting thread goes next is the kernel's
# choice, so the threads' allocations interleave differently in every process, the allocator's
# free lists and the compiler's address-keyed tables with them (the same row moved by 0.2 to 2 %,
# nearly all in malloc). --fair-sched=yes hands the turn over in the order the threads asked for
# it, and the same run repeats to a thousandth of a per cent. Besides: the C library's allocator
# keeps one arena and fixed mmap and trim thresholds (run-settings.sh; by default the mmap threshold
# rises with the first large block freed); address space randomisation is off (setarch -R); the
# environment is only the variables below, and the program's folder and record have names of one
# length, so the stack starts at the same address with the same content.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
with_display=$source_dir/tests/support/with-display.sh
source "$here/run-settings.sh"

fail() {
    echo "count-run.sh: $1" >&2
    exit 1
}

[[ $# -ge 5 && $4 =~ ^[1-9][0-9]*$ ]] ||
    { echo "usage: count-run.sh STAGE RUN_DIR LOG FRAMES PROGRAM [ARGUMENTS...]" >&2; exit 2; }
stage=$1 run_dir=$2 log=$3 frames=$4
shift 4
program=$1

mkdir -p "$run_dir"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-count.XXXXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cp "$stage/plugins.cfg" "$stage/ogre.cfg" "$stage/resources.cfg" "$scratch"
ln -sfn "$stage/media" "$scratch/media"
pin=()
[[ -n ${CPUS:-} ]] && pin=(taskset -c "$CPUS")

started=$SECONDS
status=0
(cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="${HOME:-/}" TMPDIR="${TMPDIR:-/tmp}" LANG=C.UTF-8 \
    LP_NUM_THREADS="${LP_NUM_THREADS:-2}" MESA_SHADER_CACHE_DISABLE=true GLIBC_TUNABLES="$(count_tunables)" \
    "${pin[@]}" setarch "$(uname -m)" -R "$with_display" valgrind --tool=callgrind "$(count_scheduling)" --dump-line=no \
    "--dump-after=${FRAME_FUNCTION:-Ogre::Root::renderOneFrame()}" --callgrind-out-file="$scratch/callgrind.out" \
    "$@") >"$log" 2>&1 || status=$?
echo $((SECONDS - started)) >"$run_dir/seconds"
[[ ! -f $scratch/record.json ]] || mv -f "$scratch/record.json" "$run_dir/record.json"
((status == 0)) || fail "$program exited with $status under the counter; its output is in $log"

status=0
/usr/bin/python3 "$source_dir/analysis/kestrin-analysis" count-run "$scratch"/callgrind.out* --frames "$frames" \
    --own "$(basename -- "$program")" ${STEADY_AFTER:+--steady-after "$STEADY_AFTER"} --out "$run_dir/costs.json" >"$run_dir/summary" 2>"$run_dir/costs.error" ||
    status=$?
((status == 0)) || fail "$program under the counter: $(cat "$run_dir/costs.error"); its output is in $log"
