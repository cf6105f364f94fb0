#!/usr/bin/env bash
# The worst frame in each state that T (texture filtering) and R (polygon mode) choose: every state
# of each variant run by its benchmark program, the states interleaved over several rounds, every
# process in a fresh copy of the stage. Prints the machine and, per variant and state, the worst
# frame of the rounds' runs (median and range over the rounds), their p99 and their median frame;
# writes the table and every record into a new folder under the output parent.
#
#   scripts/states.sh [--rounds N] [--frames N] [--out PARENT]   # defaults 3, 300, bench-results/
#
# BUILD_DIR  a build tree with the benchmark programs (default build/, where they are built)
# VARIANTS   the variants to run (default "v1_dynamic v2_dynamic": the ones whose cubes roll)
# CORES      e.g. 0,1: pin every process to these CPUs and give llvmpipe as many raster threads
# Without a usable DISPLAY the runs go to an Xvfb display of their own.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
command_name=states.sh
usage() {
    sed -n '/^#   scripts/,/^# Without/p' "$0" | sed 's/^# \{0,1\}//'
}
source "$source_dir/scripts/bench-common.sh"

rounds=3 frames=300 warmup=5 out_parent=$source_dir/bench-results
options=(
    "--rounds count rounds min=1"
    "--frames count frames min=1"
    "--out path out_parent"
)
arguments=("$@")
parse_options options "$@"
read -r -a variants <<<"${VARIANTS:-v1_dynamic v2_dynamic}"
filterings=(bilinear trilinear anisotropic)
polygons=(solid wireframe points)

tools=("${analysis_tools[@]}" xdpyinfo=x11-utils)
display_usable || tools+=(Xvfb=xvfb xprop=x11-utils)
[[ -n ${BUILD_DIR:-} ]] || tools+=(cmake=cmake make=make g++=g++)
[[ -z ${CORES:-} ]] || tools+=(taskset=util-linux)
require_tools "${tools[@]}"
pin_to_cores
out_parent=$(output_parent "$out_parent" --out)

rerun_on_xvfb_without_display "$source_dir" "$0" "${arguments[@]}"

build=$(benchmark_build "$source_dir")
for variant in "${variants[@]}"; do
    [[ -x $build/bench/kestrin_bench_$variant ]] || fail "no benchmark program $build/bench/kestrin_bench_$variant"
done

out=$(mktemp -d "$out_parent/states-$(date -u +%Y-%m-%dT%H-%M-%S)-XXXX") ||
    fail "cannot create a folder in the output folder '$out_parent'"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
records=$work/records.jsonl
: >"$records"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "${#variants[@]} variants x 9 states, $rounds rounds of $frames frames; into $out"
for ((round = 1; round <= rounds; ++round)); do
    for variant in "${variants[@]}"; do
        for filtering in "${filterings[@]}"; do
            for polygon in "${polygons[@]}"; do
                dir=$work/$variant-$filtering-$polygon-$round
                run_directory "$build/stage" "$dir"
                printf 'round %d/%d  %-10s %-11s %-9s ' "$round" "$rounds" "$variant" "$filtering" "$polygon"
                load_start=$(cut -d' ' -f1 /proc/loadavg)
                (cd "$dir" && "${pin[@]}" "$build/bench/kestrin_bench_$variant" --warmup "$warmup" --frames "$frames" \
                    --filtering "$filtering" --polygon "$polygon" --json record.json) >"$dir/log" 2>&1 ||
                    { tail -n 15 "$dir/log" >&2; fail "$variant ($filtering, $polygon) failed in round $round"; }
                analysis record "$dir/record.json" --round "$round" \
                    --load-average "$load_start" "$(cut -d' ' -f1 /proc/loadavg)" --append "$records" ||
                    fail "$variant ($filtering, $polygon) wrote no readable record in round $round"
            done
        done
    done
done

analysis facts --source-dir "$source_dir" --setting rounds="$rounds" --setting frames="$frames" \
    --setting warmup="$warmup" --setting load_before="$load_before" \
    --setting load_after="$(cut -d' ' -f1-3 /proc/loadavg)" --out "$work/facts.json"
publish_file "$records" "$out/records.jsonl" || fail "cannot write records.jsonl into the output folder '$out'"
analysis states "$records" --facts "$work/facts.json" --out "$out" >"$work/states.md"
echo
cat "$work/states.md"
