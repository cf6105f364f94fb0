#!/usr/bin/env bash
# chart.png from the compare's results.json: above, each row's median frame time with its 95 %
# interval, and its p95 and p99; below, every measured frame of each row, rounds one after
# another, so that spikes show. The figures of the upper chart also go beside it as a table,
# CHART.tsv, so that what it shows can be read back.
#
#   scripts/compare/chart.sh RESULTS_JSON CHART_PNG
set -euo pipefail

results=$1
chart=$2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

jq -r ".rows | to_entries[] | .value as \$r | [.key, \$r.row, \$r.frame_ms.median,
    \$r.frame_ms.median_ci95[0], \$r.frame_ms.median_ci95[1], \$r.frame_ms.p95, \$r.frame_ms.p99] | @tsv" \
    "$results" >"$data/summary.tsv"
{
    printf 'index\trow\tmedian_ms\tci95_low_ms\tci95_high_ms\tp95_ms\tp99_ms\n'
    cat "$data/summary.tsv"
} >"${chart%.png}.tsv"
# One block per row, in the order of the summary, two blank lines apart; one blank line between
# rounds breaks the row's line there.
jq -r ".settings.frames as \$frames | .rows[] as \$r | ([\"frame\", \$r.row] | @tsv),
    ([.records[] | select(.variant == \$r.variant and .tuning == \$r.tuning)] | sort_by(.round)[]
     | ((.round - 1) * \$frames) as \$offset
     | (.frame_trace_ms | to_entries[] | [\$offset + .key + 1, .value] | @tsv), \"\"), \"\"" \
    "$results" >"$data/traces.tsv"
rows=$(jq '.rows | length' "$results")
frames=$(jq '.settings.frames' "$results")
rounds=$(jq '.settings.rounds' "$results")
title=$(jq -r '.machine | "Kestrin compare \(.date): \(.cpus) of \(.online_cpus) CPUs (pinned to \(.pinned_to)), \(.gl_renderer), OGRE \(.engine_version)"' "$results")

gnuplot <<EOF
set terminal pngcairo size 1600,1000 noenhanced font "DejaVu Sans,11"
set output "$chart"
set datafile separator "\t"
set multiplot layout 2,1 title "$title"
set lmargin at screen 0.05
set rmargin at screen 0.84
set key outside right top

set title "Frame time per row: median over the rounds (bar) with its 95 % interval (bootstrap over rounds and frames), p95 and p99; bare_*: the same scene on the bare engine"
set ylabel "frame time (ms)"
set yrange [0:*]
set xrange [-0.6:$rows - 0.4]
set style fill solid 0.5 border -1
set boxwidth 0.6
set grid ytics
plot "$data/summary.tsv" using 1:3:xtic(2) with boxes lc rgb "#4a7ebb" title "median", \
     "" using 1:3:4:5 with errorbars lc rgb "black" pt 0 lw 1.5 title "95 % interval", \
     "" using 1:6 with points pt 9 ps 1.8 lc rgb "#e08a1e" title "p95", \
     "" using 1:7 with points pt 7 ps 1.4 lc rgb "#c0392b" title "p99"

set title "Frame-time trace: every measured frame, rounds one after another (dashed: round boundaries)"
set xlabel "measured frame"
set xrange [1:$rounds * $frames]
set xtics auto
do for [r=1:$rounds - 1] {
    set arrow from r * $frames + 0.5, graph 0 to r * $frames + 0.5, graph 1 nohead dt 2 lc rgb "gray"
}
plot for [i=0:$rows - 1] "$data/traces.tsv" index i using 1:2 with lines lw 1.2 title columnheader(2)
unset multiplot
EOF
