#!/usr/bin/env bash
# Compares the variants side by side: the four deliverables, the tuned rows of v1_dynamic and the
# bare engine's rows of the same scene, each run by its own program, interleaved over several
# rounds on one X display, every process in a fresh copy of the stage and timed from its exec.
# Writes into a new folder under the output parent: results.json (every record, the machine and
# the 95 % intervals), results.md (the table, also printed), chart.png and one
# screenshot_<row>.png per row. A row whose program fails is named with its log; the other rows'
# results are still written, and the compare ends with code 1.
#
#   scripts/bench.sh [--rounds N] [--frames N] [--warmup N] [--rows LIST] [--order METHOD]
#                    [--seed N] [--baseline REF] [--out PARENT]
#                    [--gate FACTOR [--gate-against ROW]]
#   scripts/bench.sh --instructions [OPTIONS]    the same rows counted in instructions; see
#                                                scripts/instructions/count.sh
#
#   --rounds   rounds over all rows (default 8, or $BENCH_ROUNDS)
#   --frames   measured frames per run (default 30, or $BENCH_FRAMES)
#   --warmup   frames drawn before measuring (default 5, or $BENCH_WARMUP)
#   --rows     comma-separated rows to run (default all, or $BENCH_ROWS): v1_dynamic,
#              v1_dynamic_tuned_a, v1_dynamic_tuned_b, v1_dynamic_tuned_c, v1_static, v2_dynamic,
#              v2_static, bare_dynamic, bare_static, bare_still; ROW@2 (@3, ...) runs ROW once
#              more under that name, e.g. v1_static,v1_static@2 to set a row against itself
#   --order    the rows' order in each round: williams (default: a Williams square, every row
#              following every other equally often) or random (a new order each round)
#   --seed     the random order's seed (default 1)
#   --baseline a commit, branch or tag of this repository, or a folder holding a build of it: its
#              build runs every row too, as ROW@baseline, in the same rounds and one order over
#              both builds' rows, and each row is set against its baseline round by round (the
#              build is made in build-baselines/<commit>/ and reused)
#   --out      parent of the output folders (default bench-results/, or $BENCH_OUT)
#   --gate     FACTOR (e.g. 1.05): after the table, judge every row against its baseline
#              (--baseline) or against the --gate-against row, paired per round, and exit 0
#              when every row was judged and none is slower than FACTOR, 1 when one is, 3 when
#              a row cannot be judged (too few rounds, a failed run); docs/benchmarks.md gives
#              the rule
#   --gate-against  ROW: the row the gate sets every other against
#
# BUILD_DIR  a build tree to take the programs from as it is; without it build/ is configured
#            and the benchmark target built there
# CORES      e.g. 0,1: pin every process to these CPUs and give llvmpipe as many raster threads
# Without a usable DISPLAY the runs go to an Xvfb display of their own.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
[[ ${1:-} == --instructions ]] && exec "$source_dir/scripts/instructions/count.sh" "${@:2}"

usage() {
    sed -n '/^#   scripts/,/^#   --gate-against/p' "$0" | sed 's/^# \{0,1\}//'
}

# Every row. The bare-engine rows run the deliverables'
# scene on the engine alone (kestrin_plain_field), one per kind of scene the deliverables have.
all_rows=(v1_dynamic v1_dynamic_tuned_a v1_dynamic_tuned_b v1_dynamic_tuned_c v1_static v2_dynamic v2_static
    bare_dynamic bare_static bare_still)
# Into the array command, without a subshell that Ctrl-C could cut short; ROW@N runs ROW's.
set_row_command() {
    local row=${1%%@*}
    case $row in
        bare_*) command=(kestrin_plain_field --scene "${row#bare_}") ;;
        *_tuned_?) command=("kestrin_bench_${row%_tuned_?}" --tuned "${row: -1}") ;;
        *) command=("kestrin_bench_$row") ;;
    esac
}

command_name=bench.sh
source "$source_dir/scripts/bench-common.sh"

rounds=8 frames=30 warmup=5 rows=("${all_rows[@]}") order_method=williams seed=1 baseline_ref=
out_parent=$source_dir/bench-results
options=(
    "--rounds count rounds min=1 env=BENCH_ROUNDS"
    "--frames count frames min=1 env=BENCH_FRAMES"
    "--warmup count warmup min=0 env=BENCH_WARMUP"
    "--rows list rows item=row values=$(IFS=,; echo "${all_rows[*]}") copies env=BENCH_ROWS"
    "--order choice order_method values=williams,random env=BENCH_ORDER"
    "--seed count seed min=0 env=BENCH_SEED"
    "--baseline path baseline_ref"
    "--out path out_parent env=BENCH_OUT"
    "--gate text gate_factor"
    "--gate-against text gate_against"
)
gate_factor= gate_against=
arguments=("$@")
parse_options options "$@"
check_gate_reference "--gate-against ROW"
[[ -z $gate_against || " ${rows[*]} " == *" $gate_against "* ]] ||
    fail_usage "--gate-against: '$gate_against' is not one of the rows run (${rows[*]})"
out_given_as=--out
[[ -n ${options_given[--out]:-} || -z ${BENCH_OUT:-} ]] || out_given_as=BENCH_OUT

"$source_dir/scripts/install-deps.sh"
tools=("${analysis_tools[@]}" xdpyinfo=x11-utils)
display_usable || tools+=(Xvfb=xvfb xprop=x11-utils)
[[ -n ${BUILD_DIR:-} ]] || tools+=(cmake=cmake make=make g++=g++)
[[ -z ${CORES:-} ]] || tools+=(taskset=util-linux)
require_tools "${tools[@]}"
pin_to_cores

check_baseline "$baseline_ref"
out_parent=$(output_parent "$out_parent" "$out_given_as")

rerun_on_xvfb_without_display "$source_dir" "$0" "${arguments[@]}"

build=$(benchmark_build "$source_dir")
stage=$build/stage
baseline_rows=() baseline_build=
if [[ -n $baseline_ref ]]; then
    baseline_of "$baseline_ref"
    for row in "${rows[@]}"; do
        baseline_rows+=("$row@baseline")
    done
fi
programs=()
for row in "${rows[@]}"; do
    set_row_command "$row"
    programs+=("${command[0]}")
done
require_programs "$build" "$baseline_build" "${programs[@]}"

out=$(fresh_folder "$out_parent")
work=$(mktemp -d)
# Only this shell removes it: a subshell a signal ends before its exec may run this trap too.
trap '[[ $BASHPID != "$$" ]] || rm -rf "$work"' EXIT
mkdir "$work/logs" "$work/shots"
records=$work/records.jsonl
failures=$work/failures.txt
: >"$records"
: >"$failures"
failed=0

load_average() {
    local one rest
    read -r one rest </proc/loadavg
    load=$one
}

note_failure() {
    echo "$1" >>"$failures"
    failed=1
}

# Ctrl-C, SIGTERM or SIGHUP stops the running process; what finished is still written, and the
# compare ends with the signal's code (130, 143, 129).
catch_stops

launch() {
    local dir=$1 stage=$2
    shift 2
    run_directory "$stage" "$dir" && cd "$dir" && exec "${pin[@]}" "$@"
}

# One process of one row in one round, from a fresh copy of the stage, started through the
# launcher that reads the clock at its exec. Its log and screenshot go to the output folder once
# it has ended; a failure is noted with its log and the round goes on.
run_row() {
    local round=$1 name=$2
    local dir=$work/$name-$round log=logs/$name-round$round.log load_start status=0 named=() tree=$build
    # The baseline's rows run its own programs and stage, through this build's clock.
    [[ $name != *@baseline ]] || tree=$baseline_build
    [[ $name != *@* ]] || named=(--row "$name")
    local args=("${command[@]:1}" --warmup "$warmup" --frames "$frames" --json "$dir/record.json")
    ((round == rounds)) && args+=(--screenshot "$work/shots/screenshot_$name.png")
    load_average
    load_start=$load
    # The log exists before the process does: Ctrl-C can stop it before it opens its output.
    : >"$work/$log"
    launch "$dir" "$tree/stage" "$build/bench/kestrin_timed_exec" "$tree/bench/${command[0]}" "${args[@]}" >>"$work/$log" 2>&1 &
    running=$!
    # A signal that arrives while waiting ends the wait early; the process is then waited for again.
    until wait "$running"; do
        status=$?
        kill -0 "$running" 2>/dev/null || break
    done
    running=
    load_average
    if ((interrupted)); then
        echo "interrupted"
        note_failure "$name was interrupted in round $round; its output is in $out/$log"
    elif ((status != 0)); then
        tail -n 15 "$work/$log" | sed 's/^/    /' >&2
        note_failure "$name failed in round $round; its output is in $out/$log"
        echo "FAILED (see $out/$log)"
    elif ! shielded analysis record "$dir/record.json" --round "$round" --load-average "$load_start" "$load" \
        "${named[@]}" --append "$records" 2>>"$work/$log"; then
        tail -n 1 "$work/$log" | sed 's/^/    /' >&2
        note_failure "$name wrote no readable record in round $round; its output is in $out/$log"
        echo "FAILED (no record, see $out/$log)"
    fi
    shielded rm -rf "$dir" || true
    publish "$work/$log" "$out/$log"
    [[ ! -f $work/shots/screenshot_$name.png ]] ||
        publish "$work/shots/screenshot_$name.png" "$out/screenshot_$name.png"
}

mkdir "$out/logs" || fail "cannot create the folder '$out/logs'"
round_order "$rounds" "$order_method" "$seed" "$work/order.json" "${rows[@]}" "${baseline_rows[@]}"
[[ -z ${baseline_ref:-} ]] ||
    echo "every row also from the baseline $baseline_ref (commit ${baseline_commit:0:12}, $baseline_build), as ROW@baseline"
echo "$((${#rows[@]} + ${#baseline_rows[@]})) rows, rounds: $rounds, frames per run: $warmup warm-up + $frames measured," \
    "order: $order_method; into $out"
started=$SECONDS
for ((round = 1; round <= rounds && !interrupted; ++round)); do
    read -r -a order <<<"${round_orders[round - 1]}"
    for row in "${order[@]}"; do
        ((!interrupted)) || break
        printf '[%d:%02d] round %d/%d  %-22s ' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)) \
            "$round" "$rounds" "$row"
        set_row_command "$row"
        run_row "$round" "$row"
    done
done

# With --gate its code (3, not judged, until the gate has run), else 1 after a failed run.
gate_status=3
finish() {
    ((interrupted)) && { echo "$command_name: interrupted ($stopped_by); the rows that finished are written" >&2; exit "$stop_code"; }
    ((failed == 0)) || { echo; sed "s/^/$command_name: /" "$failures" >&2; }
    [[ -z $gate_factor ]] || exit "$gate_status"
    ((failed == 0)) || exit 1
    exit 0
}
[[ -s $records ]] || { echo "$command_name: no row finished; nothing to analyse" >&2; finish; }

truth=(false true)
# The analysis runs shielded: a signal now waits for the results to be written whole.
shielded analysis facts --source-dir "$source_dir" --setting rounds="$rounds" --setting frames="$frames" \
    --setting warmup="$warmup" --setting interrupted="${truth[interrupted]}" \
    --list-setting rows="$(IFS=,; echo "${rows[*]}${baseline_rows[*]:+,}${baseline_rows[*]}")" \
    ${baseline_ref:+--setting baseline_ref="$baseline_ref" --setting baseline_commit="$baseline_commit"} \
    ${baseline_ref:+--setting baseline_build="$baseline_build"} --order "$work/order.json" \
    --failures "$failures" --out "$work/facts.json"
shielded analysis compare "$records" --facts "$work/facts.json" --out "$out" >"$work/table.md" || {
    status=$?
    echo "$command_name: the results were not written into the output folder '$out'" >&2
    exit "$status"
}

echo
cat "$work/table.md"
echo
echo "table:       $out/results.md (every record: $out/results.json)"
echo "chart:       $out/chart.png"
echo "screenshots:"
printf '  %s\n' "$out"/screenshot_*.png
if [[ -n $gate_factor ]]; then
    echo
    gate_status=0
    shielded analysis gate "$out/results.json" --factor "$gate_factor" ${baseline_ref:+--baseline} \
        ${gate_against:+--against "$gate_against"} || gate_status=$?
fi
finish
