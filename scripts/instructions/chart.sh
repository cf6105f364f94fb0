#!/usr/bin/env bash
# chart.png of the instruction count from its results.json: one stacked bar per counted row, per
# frame above and start-up below, split by who spends the instructions.
#
#   scripts/instructions/chart.sh RESULTS_JSON CHART_PNG
set -euo pipefail

results=$1
chart=$2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

for scope in per_frame startup; do
    jq -r --arg scope "$scope" '.rows[] | select(.status == "counted") | .[$scope].categories as $c
        | [.row, ($c.own, $c.engine, $c.input, $c.gl, $c.c_cpp, $c.other | (. // 0) / 1e6)] | @tsv' \
        "$results" >"$data/$scope.tsv"
done
title=$(jq -r '.machine as $m | .settings as $s | "Kestrin instruction count \($m.date): callgrind, every thread, LP_NUM_THREADS=\($s.lp_num_threads), \($m.gl_renderer // "renderer unknown"), OGRE \($m.engine_version // "?")"' "$results")

gnuplot <<PLOT
set terminal pngcairo size 1600,1000 noenhanced font "DejaVu Sans,11"
set output "$chart"
set datafile separator "\t"
set multiplot layout 2,1 title "$title"
set lmargin at screen 0.07
set rmargin at screen 0.80
set key outside right top
set style data histograms
set style histogram rowstacked
set style fill solid 0.8 border -1
set boxwidth 0.6
set grid ytics
set yrange [0:*]
set xtics rotate by -20
array colours[6] = ["#c0392b", "#4a7ebb", "#8e44ad", "#e08a1e", "#2e8b57", "#999999"]
array labels[6] = ["own code", "engine (libOgre*, plug-ins)", "input (libOIS)", "GL driver and rasteriser", "C and C++ libraries", "other"]

set title "Instructions per frame: (I_long - I_short) / (F_long - F_short)"
set ylabel "million instructions per frame"
plot for [i=2:7] "$data/per_frame.tsv" using i:xtic(1) lc rgb colours[i - 1] title labels[i - 1]

set title "Instructions from exec to the end of the first frame"
set ylabel "million instructions"
plot for [i=2:7] "$data/startup.tsv" using i:xtic(1) lc rgb colours[i - 1] title labels[i - 1]
unset multiplot
PLOT
