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

fail() {
    echo "states.sh: $1" >&2
    exit "${2:-1}"
}

rounds=3 frames=300 out_parent=$source_dir/bench-results
while [[ $# -gt 0 ]]; do
    case $1 in
        --rounds | --frames)
            [[ $# -ge 2 && $2 =~ ^[1-9][0-9]{0,6}$ ]] || fail "$1 needs a whole number from 1, not '${2:-}'" 2
            declare "${1#--}=$2"
            shift 2
            ;;
        --out)
            [[ $# -ge 2 ]] || fail "--out needs a folder" 2
            out_parent=$2
            shift 2
            ;;
        -h | --help)
            sed -n '/^#   scripts/,/^# Without/p' "$0" | sed 's/^# \{0,1\}//'
            exit 0
            ;;
        *) fail "unknown option '$1'" 2 ;;
    esac
done
read -r -a variants <<<"${VARIANTS:-v1_dynamic v2_dynamic}"
filterings=(bilinear trilinear anisotropic)
polygons=(solid wireframe points)

if ! { [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; }; then
    unset DISPLAY
    exec "$source_dir/tests/support/with-display.sh" "$0" --rounds "$rounds" --frames "$frames" \
        --out "$out_parent"
fi

build=${BUILD_DIR:-$source_dir/build}
if [[ -z ${BUILD_DIR:-} ]]; then
    mkdir -p "$build"
    { cmake -S "$source_dir" -B "$build" -DBUILD_TESTING=OFF &&
        cmake --build "$build" --target kestrin_benchmarks -j"$(nproc)"; } >"$build/states-build.log" 2>&1 ||
        fail "the benchmark programs did not build; see $build/states-build.log"
fi
for variant in "${variants[@]}"; do
    [[ -x $build/bench/kestrin_bench_$variant ]] || fail "no benchmark program $build/bench/kestrin_bench_$variant"
done

source "$source_dir/scripts/compare/cores.sh"

mkdir -p -- "$out_parent" || fail "cannot write the output folder '$out_parent'"
out=$(mktemp -d "$out_parent/states-$(date -u +%Y-%m-%dT%H-%M-%S)-XXXX")
records=$out/records.jsonl
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "${#variants[@]} variants x 9 states, $rounds rounds of $frames frames; into $out"
for ((round = 1; round <= rounds; ++round)); do
    for variant in "${variants[@]}"; do
        for filtering in "${filterings[@]}"; do
            for polygon in "${polygons[@]}"; do
                dir=$work/$variant-$filtering-$polygon-$round
                mkdir "$dir"
                cp "$build/stage/plugins.cfg" "$build/stage/ogre.cfg" "$build/stage/resources.cfg" "$dir"
                ln -s "$build/stage/media" "$dir/media"
                printf 'round %d/%d  %-10s %-11s %-9s ' "$round" "$rounds" "$variant" "$filtering" "$polygon"
                (cd "$dir" && "${pin[@]}" "$build/bench/kestrin_bench_$variant" --warmup 5 --frames "$frames" \
                    --filtering "$filtering" --polygon "$polygon" --json record.json) >"$dir/log" 2>&1 ||
                    { tail -n 15 "$dir/log" >&2; fail "$variant ($filtering, $polygon) failed in round $round"; }
                jq -c --argjson round "$round" '. + {round: $round}' "$dir/record.json" >>"$records"
                tail -n 1 "$records" | jq -r '"worst \(.frame_ms.max) ms, median \(.frame_ms.median) ms"'
            done
        done
    done
done

{
    echo "# Worst frame per T/R state, $(date -u +%Y-%m-%dT%H:%M:%SZ)"
    echo
    echo "$(nproc) CPUs ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)), pinned to: ${CORES:-all}," \
        "llvmpipe threads: ${LP_NUM_THREADS:-default}; load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"
    echo "$(head -n 1 "$records" | jq -r '.gl_renderer'), $(uname -sr), commit $(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo unknown)"
    echo "$rounds rounds of $frames frames per state (after 5 warm-up). Worst: the longest frame of each round's run, as median [lowest - highest] over the rounds."
    echo
    jq -s -r -f "$source_dir/scripts/compare/states.jq" "$records"
} >"$out/states.md"
echo
cat "$out/states.md"
