#!/usr/bin/env bash
# Counts the instructions of one run of a program with valgrind's callgrind: every thread, the GL
# rasteriser's included, on an X server of its own (on a shared one the clients' wait loops spin
# and the counts vary several-fold), in a fresh copy of the stage. Callgrind dumps its counts each
# time Ogre::Root::renderOneFrame() returns, which marks the end of the first frame and counts the
# frames drawn; it records the object of every function, which cachegrind does not.
#
#   scripts/instructions/count-run.sh STAGE RUN_DIR LOG PROGRAM [ARGUMENTS...]
#
# Writes RUN_DIR/costs.tsv (see callgrind-costs.awk) and RUN_DIR/seconds (wall time of the run);
# the program's and valgrind's output go to LOG. Exits 0 when counted, 1 when the program failed
# or drew no frame, with a message naming LOG.
#
# LP_NUM_THREADS  llvmpipe's raster threads (default 2)
# CPUS            e.g. 0,1: pin the run to these CPUs, which the program then sees as its CPU count
# Mesa's shader cache is off, so that each run compiles its shaders and no count depends on an
# earlier run's cache.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
with_display=$(cd "$here/../../tests/support" && pwd)/with-display.sh

fail() {
    echo "count-run.sh: $1" >&2
    exit 1
}

[[ $# -ge 4 ]] || { echo "usage: count-run.sh STAGE RUN_DIR LOG PROGRAM [ARGUMENTS...]" >&2; exit 2; }
stage=$1 run_dir=$2 log=$3
shift 3
program=$1

mkdir -p "$run_dir/work"
cp "$stage/plugins.cfg" "$stage/ogre.cfg" "$stage/resources.cfg" "$run_dir/work"
ln -sfn "$stage/media" "$run_dir/work/media"
pin=()
[[ -n ${CPUS:-} ]] && pin=(taskset -c "$CPUS")

started=$SECONDS
status=0
(cd "$run_dir/work" && LP_NUM_THREADS=${LP_NUM_THREADS:-2} MESA_SHADER_CACHE_DISABLE=true \
    "$with_display" "${pin[@]}" valgrind --tool=callgrind --dump-line=no \
    '--dump-after=Ogre::Root::renderOneFrame()' --callgrind-out-file="$run_dir/callgrind.out" \
    "$@") >"$log" 2>&1 || status=$?
echo $((SECONDS - started)) >"$run_dir/seconds"
((status == 0)) || fail "$program exited with $status under the counter; its output is in $log"

awk -f "$here/callgrind-costs.awk" "$run_dir"/callgrind.out* >"$run_dir/costs.tsv"
rm -rf "$run_dir"/callgrind.out* "$run_dir/work"
frames=$(awk -F'\t' '$1 == "frames" { print $2 }' "$run_dir/costs.tsv")
((frames > 0)) || fail "$program drew no frame under the counter; its output is in $log"
# Every instruction callgrind summed must be in exactly one object's and function's count.
awk -F'\t' '$1 == "total" { total = $2 } $1 == "cost" { sum += $5 }
    END { exit !(sum == total) }' "$run_dir/costs.tsv" ||
    fail "the split of $program's run does not add up to its total ($run_dir/costs.tsv)"
