#!/usr/bin/env bash
# Compares the variants side by side: the four deliverables, the tuned rows of v1_dynamic and the
# bare engine's rows of the same scene, each run by its own program, interleaved over several
# rounds on one X display, every process in a fresh copy of the stage and timed from its exec.
# Writes into a new folder under the output parent: results.json (every record, the machine and
# the 95 % intervals), results.md (the table, also printed), chart.png and one
# screenshot_<row>.png per row. A row whose program fails is named with its log; the other rows'
# results are still written, and the compare ends with code 1.
#
#   scripts/bench.sh [--rounds N] [--frames N] [--warmup N] [--rows LIST] [--out PARENT]
#   scripts/bench.sh --instructions [OPTIONS]    the same rows counted in instructions; see
#                                                scripts/instructions/count.sh
#
#   --rounds   rounds over all rows (default 3, or $BENCH_ROUNDS)
#   --frames   measured frames per run (default 30, or $BENCH_FRAMES)
#   --warmup   frames drawn before measuring (default 5, or $BENCH_WARMUP)
#   --rows     comma-separated rows to run (default all, or $BENCH_ROWS): v1_dynamic,
#              v1_dynamic_tuned_a, v1_dynamic_tuned_b, v1_dynamic_tuned_c, v1_static, v2_dynamic,
#              v2_static, bare_dynamic, bare_static, bare_still
#   --out      parent of the output folders (default bench-results/, or $BENCH_OUT)
#
# BUILD_DIR  a build tree to take the programs from as it is; without it build/ is configured
#            and the benchmark target built there
# CORES      e.g. 0,1: pin every process to these CPUs and give llvmpipe as many raster threads
# Without a usable DISPLAY the runs go to an Xvfb display of their own.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
compare=$source_dir/scripts/compare
[[ ${1:-} == --instructions ]] && exec "$source_dir/scripts/instructions/count.sh" "${@:2}"

usage() {
    sed -n '/^#   scripts/,/^#   --out/p' "$0" | sed 's/^# \{0,1\}//'
}

# Every row: its program and that program's arguments. The bare-engine rows run the deliverables'
# scene on the engine alone (kestrin_plain_field), one per kind of scene the deliverables have.
all_rows=(v1_dynamic v1_dynamic_tuned_a v1_dynamic_tuned_b v1_dynamic_tuned_c v1_static v2_dynamic v2_static
    bare_dynamic bare_static bare_still)
row_command() {
    case $1 in
        bare_*) echo "kestrin_plain_field --scene ${1#bare_}" ;;
        *_tuned_?) echo "kestrin_bench_${1%_tuned_?} --tuned ${1: -1}" ;;
        *) echo "kestrin_bench_$1" ;;
    esac
}

command_name=bench.sh
source "$source_dir/scripts/bench-common.sh"

# Options override the variables; either way a value is checked under the name it was given by.
rounds_setting=(BENCH_ROUNDS "${BENCH_ROUNDS:-3}")
frames_setting=(BENCH_FRAMES "${BENCH_FRAMES:-30}")
warmup_setting=(BENCH_WARMUP "${BENCH_WARMUP:-5}")
rows_setting=(BENCH_ROWS "${BENCH_ROWS:-$(IFS=,; echo "${all_rows[*]}")}")
out_setting=(BENCH_OUT "${BENCH_OUT:-$source_dir/bench-results}")
arguments=("$@")
while [[ $# -gt 0 ]]; do
    case $1 in
        --rounds | --frames | --warmup | --rows | --out)
            [[ $# -ge 2 ]] || fail_usage "$1 needs a value"
            declare -n setting=${1#--}_setting
            setting=("$1" "$2")
            unset -n setting
            shift 2
            ;;
        -h | --help)
            usage
            exit 0
            ;;
        *) fail_usage "unknown option '$1'" ;;
    esac
done
rounds=$(count "${rounds_setting[@]}" 1)
frames=$(count "${frames_setting[@]}" 1)
warmup=$(count "${warmup_setting[@]}" 0)
out_parent=${out_setting[1]}
IFS=, read -r -a rows <<<"${rows_setting[1]}"
((${#rows[@]} > 0)) || fail_usage "${rows_setting[0]} names no row"
declare -A named=()
for row in "${rows[@]}"; do
    [[ " ${all_rows[*]} " == *" $row "* ]] ||
        fail_usage "${rows_setting[0]}: unknown row '$row' (rows: $(IFS=,; echo "${all_rows[*]}"))"
    [[ -z ${named[$row]:-} ]] || fail_usage "${rows_setting[0]}: row '$row' named twice"
    named[$row]=1
done

out_parent=$(output_parent "$out_parent" "${out_setting[0]}")

"$source_dir/scripts/install-deps.sh"

rerun_on_xvfb_without_display "$source_dir" "$0" "${arguments[@]}"

build=$(benchmark_build "$source_dir")
stage=$build/stage
for program in kestrin_timed_exec kestrin_compare_intervals $(for row in "${rows[@]}"; do
    row_command "$row" | cut -d' ' -f1
done | sort -u); do
    [[ -x $build/bench/$program ]] ||
        fail "no benchmark program $build/bench/$program (build the target kestrin_benchmarks)"
done
source "$compare/cores.sh"

out=$(fresh_folder "$out_parent")
mkdir "$out/logs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
records=$work/records.jsonl

load_average() {
    cut -d' ' -f1 /proc/loadavg
}

failures=()

# One process of one row in one round, from a fresh copy of the stage, started through the
# launcher that reads the clock at its exec. A failure is noted with its log and the round goes on.
run_row() {
    local round=$1 name=$2
    local dir=$work/$name-$round log=$out/logs/$name-round$round.log command load_start
    read -r -a command <<<"$(row_command "$name")"
    run_directory "$stage" "$dir"
    local args=("${command[@]:1}" --warmup "$warmup" --frames "$frames" --json "$dir/record.json")
    ((round == rounds)) && args+=(--screenshot "$out/screenshot_$name.png")
    load_start=$(load_average)
    if ! (cd "$dir" && "${pin[@]}" "$build/bench/kestrin_timed_exec" "$build/bench/${command[0]}" "${args[@]}") \
        >"$log" 2>&1; then
        tail -n 15 "$log" | sed 's/^/    /' >&2
        failures+=("$name failed in round $round; its output is in $log")
        echo "FAILED (see $log)"
        rm -rf "$dir"
        return
    fi
    if ! jq -c --argjson round "$round" --argjson start "$load_start" --argjson finish "$(load_average)" \
        '. + {round: $round, load_average: {start: $start, "end": $finish}}' "$dir/record.json" >>"$records"; then
        failures+=("$name wrote no readable record in round $round; its output is in $log")
        echo "FAILED (no record, see $log)"
        rm -rf "$dir"
        return
    fi
    rm -rf "$dir"
    printf 'median %.1f ms\n' "$(tail -n 1 "$records" | jq .frame_ms.median)"
}

echo "${#rows[@]} rows, rounds: $rounds, frames per run: $warmup warm-up + $frames measured; into $out"
started=$SECONDS
: >"$records"
# Each round starts one row later, so that no row always runs first or after the same neighbour.
for ((round = 1; round <= rounds; ++round)); do
    for ((i = 0; i < ${#rows[@]}; ++i)); do
        row=${rows[(i + round - 1) % ${#rows[@]}]}
        printf '[%d:%02d] round %d/%d  %-22s ' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)) \
            "$round" "$rounds" "$row"
        run_row "$round" "$row"
    done
done

report_failures() {
    ((${#failures[@]} == 0)) && return
    echo
    printf 'bench.sh: %s\n' "${failures[@]}" >&2
    exit 1
}
[[ -s $records ]] || report_failures

commit=$(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo unknown)
[[ $commit == unknown || -z $(git -C "$source_dir" status --porcelain 2>/dev/null) ]] || commit+=" (modified)"
jq -s --argjson online "$(nproc --all)" --arg cpu "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)" \
    --arg kernel "$(uname -sr)" --arg date "$(date -u +%Y-%m-%dT%H:%M:%SZ)" --arg commit "$commit" \
    --arg cores "${CORES:-}" --arg threads "${LP_NUM_THREADS:-default}" \
    --argjson rounds "$rounds" --argjson frames "$frames" --argjson warmup "$warmup" \
    --argjson order "$(printf '%s\n' "${rows[@]}" | jq -R -s -c 'split("\n")[:-1]')" \
    --argjson failures "$(printf '%s\n' "${failures[@]}" | jq -R -s -c 'split("\n")[:-1] | map(select(. != ""))')" \
    -f "$compare/results.jq" "$records" >"$out/results.json"
"$build/bench/kestrin_compare_intervals" "$out/results.json"
jq -r -f "$compare/table.jq" "$out/results.json" >"$out/results.md"
"$compare/chart.sh" "$out/results.json" "$out/chart.png"

echo
cat "$out/results.md"
echo
echo "table:       $out/results.md (every record: $out/results.json)"
echo "chart:       $out/chart.png"
echo "screenshots:"
printf '  %s\n' "$out"/screenshot_*.png
report_failures
