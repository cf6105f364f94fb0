#!/usr/bin/env bash
# sweep.png from the sweep's results.json: for dynamic (left) and static (right) cubes, against
# the number of cubes, one line per technique: frame time (log-log, with each point's 95 %
# interval), nanoseconds per cube per frame, peak resident memory, and frame time over that of
# plain entities at the same side. A mode the sweep did not run leaves its column empty.
#
#   scripts/sweep/chart.sh RESULTS_JSON CHART_PNG
set -euo pipefail

results=$1
chart=$2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

# One file per mode, one block per technique (two blank lines apart), its name on the first line.
declare -A blocks ratios
for mode in dynamic static; do
    jq -r --arg mode "$mode" '
        [.points[] | select(.mode == $mode)] | group_by(.technique)[]
        | ([.[0].technique, "-", "-", "-", "-", "-", "-"] | @tsv),
          (sort_by(.cubes)[] | [.cubes, .frame_ms.median, .frame_ms.low, .frame_ms.high, .ns_per_cube,
              .peak_rss_kb / 1024, (.ratio_to_entities // "NaN")] | @tsv),
          "", ""' "$results" >"$data/$mode.tsv"
    blocks[$mode]=$(jq --arg mode "$mode" '[.points[] | select(.mode == $mode) | .technique] | unique | length' "$results")
    ratios[$mode]=$(jq --arg mode "$mode" '[.points[] | select(.mode == $mode and .ratio_to_entities)] | length' "$results")
done

# One panel of one mode: its title, y axis and columns; an empty slot for a mode with no points
# to show.
panel() {
    local mode=$1 title=$2 ylabel=$3 using=$4 extra=${5:-} shown=${6:-${blocks[$1]}}
    if ((shown == 0)); then
        echo "set multiplot next"
        return
    fi
    cat <<EOF
set title "$title, $mode cubes"
set ylabel "$ylabel"
plot for [i=0:${blocks[$mode]} - 1] "$data/$mode.tsv" index i using $using title columnheader(1)$extra
EOF
}

title=$(jq -r '.machine | "Kestrin sweep \(.date): \(.nproc) CPUs, \(.gl_renderer), OGRE \(.engine_version)"' "$results")
{
    cat <<EOF
set terminal pngcairo size 1600,2000 noenhanced font "DejaVu Sans,11"
set output "$chart"
set datafile separator "\t"
set datafile missing "NaN"
set multiplot layout 4,2 title "$title"
set key top left
set grid
set logscale x
set xlabel "cubes"
set style data linespoints
set logscale y
EOF
    for mode in dynamic static; do
        panel "$mode" "Frame time (median and 95 % interval)" "frame time (ms)" "1:2:3:4 with yerrorlines"
    done
    echo "unset logscale y"
    echo "set yrange [0:*]"
    for mode in dynamic static; do
        panel "$mode" "Cost per cube" "ns per cube per frame" "1:5"
    done
    echo "set autoscale y"
    for mode in dynamic static; do
        panel "$mode" "Peak resident memory" "MiB" "1:6"
    done
    echo "set yrange [0:*]"
    for mode in dynamic static; do
        panel "$mode" "Frame time over plain entities' (below 1: faster)" "ratio to entities" "1:7" \
            ', 1 with lines dt 2 lc rgb "gray" notitle' "${ratios[$mode]}"
    done
    echo "unset multiplot"
} | gnuplot
