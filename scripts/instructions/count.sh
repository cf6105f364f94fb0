#!/usr/bin/env bash
# The compare's rows counted in instructions instead of timed: every row's benchmark program runs
# under callgrind (count-run.sh) twice, with a short and a long run of measured frames, each run on
# an X server of its own, runs in parallel. Per row: instructions per frame from the difference of
# the two runs, instructions from exec to the end of the first frame, both split by object, and
# the ratio to the row's bare-engine row. One row's short run is counted a second time to show how
# well a count repeats. Writes into a new folder under the output parent: results.json,
# results.md (the table, also printed), chart.png, rows/ (each row's full split, functions
# included) and logs/.
#
#   scripts/bench.sh --instructions [--rows LIST] [--frames SHORT,LONG] [--repeat ROW] [--jobs N]
#                                   [--row NAME|PROGRAM|ARGUMENTS|BARE_ROW[|FRAME_FUNCTION] ...]
#                                   [--against TEXT] [--out PARENT]
#
#   --rows     rows to count, comma-separated, with the bare-engine rows they are set against
#              (default: all)
#   --frames   measured frames of the short and the long run (default 2,10)
#   --repeat   the row whose short run is counted twice (default v1_static, or the first row;
#              "none": no repeat)
#   --jobs     runs at a time (default: the CPU count, fewer if memory is short)
#   --row      count this row instead of the compare's (repeatable): a benchmark program of the
#              build tree (it takes --warmup N, --frames N and --json FILE), its arguments
#              (space-separated), the row it is set against (may be empty), and for a program
#              that draws without the engine the function whose return ends its frames (see
#              count-run.sh)
#   --against  what the rows are set against, for the table (default "bare engine")
#   --out      parent of the output folders (default bench-results/, or $BENCH_OUT)
#
# BUILD_DIR       a build tree to take the programs from as it is; without it build/ is configured
#                 and the benchmark target built there
# LP_NUM_THREADS  llvmpipe's raster threads in every run (default 2)
# Interrupted, it reports the rows it finished and exits with 130; a row whose program fails is
# named with its log, the other rows are reported, and the exit code is 1.
set -Eeuo pipefail
# Whatever fails unhandled in this shell says where; subshells' failures reach it as their status.
trap '[[ $BASHPID != "$$" ]] || echo "bench.sh --instructions: failed at line $LINENO of $0: $BASH_COMMAND" >&2' ERR

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
command_name="bench.sh --instructions"
usage() {
    sed -n '/^#   scripts/,/^#   --out/p' "$0" | sed 's/^# \{0,1\}//'
}
source "$source_dir/scripts/bench-common.sh"

# Each row: name, program, arguments, the bare-engine row of the same scene (the cubes rolled,
# still in static batches, or still in dynamic ones, as v2_static's are on this engine).
row_table=(
    "v1_dynamic|kestrin_bench_v1_dynamic||bare_dynamic"
    "v1_dynamic_tuned_a|kestrin_bench_v1_dynamic|--tuned a|bare_dynamic"
    "v1_dynamic_tuned_b|kestrin_bench_v1_dynamic|--tuned b|bare_dynamic"
    "v1_dynamic_tuned_c|kestrin_bench_v1_dynamic|--tuned c|bare_dynamic"
    "v1_static|kestrin_bench_v1_static||bare_static"
    "v2_dynamic|kestrin_bench_v2_dynamic||bare_dynamic"
    "v2_static|kestrin_bench_v2_static||bare_still"
    "bare_dynamic|kestrin_plain_field|--scene dynamic|"
    "bare_static|kestrin_plain_field|--scene static|"
    "bare_still|kestrin_plain_field|--scene still|"
)

rows=()
short_frames=2
long_frames=10
repeat=
slots=
out_parent=${BENCH_OUT:-$source_dir/bench-results}
against="bare engine"
given_rows=()
while [[ $# -gt 0 ]]; do
    case $1 in
        --rows | --frames | --repeat | --jobs | --row | --against | --out)
            [[ $# -ge 2 ]] || fail_usage "$1 needs a value"
            value=$2
            case $1 in
                --rows) IFS=, read -r -a rows <<<"$value" ;;
                --row)
                    [[ $value =~ ^[A-Za-z0-9_.-]+\|[A-Za-z0-9_.-]+\|[^|]*\|[A-Za-z0-9_.-]*(\|[A-Za-z0-9_:~()]+)?$ ]] ||
                        fail_usage "--row takes NAME|PROGRAM|ARGUMENTS|BARE_ROW[|FRAME_FUNCTION], not '$value'"
                    given_rows+=("$value")
                    ;;
                --frames)
                    [[ $value =~ ^([0-9]{1,6}),([0-9]{1,6})$ ]] ||
                        fail_usage "--frames takes two whole numbers SHORT,LONG, not '$value'"
                    short_frames=$((10#${BASH_REMATCH[1]}))
                    long_frames=$((10#${BASH_REMATCH[2]}))
                    ((short_frames >= 1 && long_frames > short_frames)) ||
                        fail_usage "--frames needs 1 <= SHORT < LONG, not '$value'"
                    ;;
                --repeat) repeat=$value ;;
                --jobs)
                    [[ $value =~ ^[1-9][0-9]{0,3}$ ]] || fail_usage "--jobs takes a whole number of at least 1, not '$value'"
                    slots=$value
                    ;;
                --against) against=$value ;;
                --out) out_parent=$value ;;
            esac
            shift 2
            ;;
        -h | --help)
            usage
            exit 0
            ;;
        *) fail_usage "unknown option '$1'" ;;
    esac
done
((${#given_rows[@]} == 0)) || row_table=("${given_rows[@]}")
declare -A program_of arguments_of bare_of frame_function_of
all_rows=()
for entry in "${row_table[@]}"; do
    IFS='|' read -r name program arguments bare frame_function <<<"$entry"
    frame_function_of[$name]=$frame_function
    [[ -z ${program_of[$name]:-} ]] || fail_usage "two rows named '$name'"
    all_rows+=("$name")
    program_of[$name]=$program
    arguments_of[$name]=$arguments
    bare_of[$name]=$bare
done
((${#rows[@]} > 0)) || rows=("${all_rows[@]}")
for row in "${rows[@]}"; do
    [[ -n ${program_of[$row]:-} ]] || fail_usage "no row '$row'; the rows: ${all_rows[*]}"
done
# A row's bare-engine row comes with it, for the ratio.
for row in "${rows[@]}"; do
    bare=${bare_of[$row]}
    [[ -z $bare || " ${rows[*]} " == *" $bare "* ]] && continue
    [[ -n ${program_of[$bare]:-} ]] || fail_usage "row '$row' is set against '$bare', which is no row"
    rows+=("$bare")
done
if [[ -z $repeat ]]; then
    repeat=${rows[0]}
    [[ " ${rows[*]} " == *" v1_static "* ]] && repeat=v1_static
fi
if [[ $repeat != none ]]; then
    [[ " ${rows[*]} " == *" $repeat "* ]] || fail_usage "--repeat $repeat is not among the rows counted"
fi
mkdir -p -- "$out_parent" 2>/dev/null && [[ -w $out_parent ]] ||
    fail_usage "cannot write the output folder '$out_parent'"
out_parent=$(cd "$out_parent" && pwd)

"$source_dir/scripts/install-deps.sh"
command -v valgrind >/dev/null ||
    { echo "bench.sh --instructions: valgrind is not installed: the Debian package 'valgrind' (scripts/install-deps.sh installs it)" >&2; exit 2; }

build=$(benchmark_build "$source_dir")
stage=$build/stage
for row in "${rows[@]}"; do
    [[ -x $build/bench/${program_of[$row]} ]] ||
        fail "no benchmark program $build/bench/${program_of[$row]} (build the target kestrin_benchmarks)"
done

# A run under callgrind holds about half a gigabyte; leave room for the rest of the machine.
if [[ -z $slots ]]; then
    available_mb=$(awk '$1 == "MemAvailable:" { print int($2 / 1024) }' /proc/meminfo)
    slots=$(nproc)
    ((available_mb / 768 < slots)) && slots=$((available_mb / 768))
    ((slots >= 1)) || slots=1
fi
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}

out=$(fresh_folder "$out_parent")
mkdir "$out/logs" "$out/rows"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The runs: the long ones first, so that the short ones fill the slots at the end, then the repeat.
# Each is pinned to two CPUs of its own as far as there are CPUs, so that what a program sizes by
# the CPU count is the same on every machine.
runs=()
for kind in long short; do
    for row in "${rows[@]}"; do
        runs+=("$row:$kind")
    done
done
[[ $repeat == none ]] || runs+=("$repeat:repeat")
cpus=$(nproc)

started=$SECONDS
clock() {
    printf '[%d:%02d]' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60))
}

declare -A pid_of
running=0
start_run() {
    local index=$1 run=${runs[$1]}
    local row=${run%%:*} kind=${run#*:}
    local frames=$short_frames
    [[ $kind == long ]] && frames=$long_frames
    # The record's only use here is the machine's facts: written after the frames, it is not counted.
    local arguments=(${arguments_of[$row]} --warmup 1 --frames "$frames" --json "$work/$row-$kind.json")
    # Counted: the first frame, the warm-up frame and the measured ones.
    # Its own session, so that an interruption can end the run's whole process group.
    CPUS="$((2 * index % cpus)),$(((2 * index + 1) % cpus))" \
        FRAME_FUNCTION=${frame_function_of[$row]:-Ogre::Root::renderOneFrame()} setsid bash -c \
        '"${@:2}" 2>>"$1.message"; echo $? >"$1.status"' _ "$work/$row-$kind" \
        "$here/count-run.sh" "$stage" "$work/$row-$kind" "$out/logs/$row-$kind.log" \
        $((frames + 2)) "$build/bench/${program_of[$row]}" "${arguments[@]}" &
    pid_of[$run]=$!
    running=$((running + 1))
}

# Waits for one run to end, and reports it.
wait_for_a_run() {
    local ended=
    wait -n -p ended || true
    [[ -z $ended ]] || running=$((running - 1))
    report_finished
}

# Reports every run that has ended since the last call, once. The scheduling loop runs this and
# nothing else between its waits, and it makes no command substitution: Ctrl-C reaches the whole
# process group, and a substitution's subshell it ends would leave a broken value behind.
declare -A reported
report_finished() {
    local run base status seconds message now
    for run in "${!pid_of[@]}"; do
        base=$work/${run%%:*}-${run#*:}
        [[ -z ${reported[$run]:-} && -f $base.status ]] || continue
        reported[$run]=1
        read -r status <"$base.status" || true
        printf -v now '[%d:%02d] %-20s %-6s' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)) \
            "${run%%:*}" "${run#*:}"
        if [[ $status == 0 ]]; then
            read -r seconds <"$base/seconds" || true
            awk -F'\t' -v now="$now" -v seconds="$seconds" '$1 == "frames" { frames = $2 } $1 == "total" { total = $2 }
                END { printf "%s %d frames, %.1f M instructions, %d s\n", now, frames, total / 1e6, seconds }' \
                "$base/costs.tsv" || true
        else
            read -r -d '' message <"$base.message" || true
            printf '%s FAILED: %s\n' "$now" "${message%$'\n'}"
        fi
    done
}

interrupted=false
on_interrupt() {
    interrupted=true
    trap '' INT TERM
    echo
    echo "$(clock) interrupted: ending the runs still going; keeping the rows finished"
    report_finished
    local run
    for run in "${!pid_of[@]}"; do
        [[ -n ${reported[$run]:-} ]] || kill -TERM -- "-${pid_of[$run]}" 2>/dev/null || true
    done
    wait || true
    # Runs ended by the interruption are not failures: only what was finished before it counts.
    for run in "${!pid_of[@]}"; do
        [[ -n ${reported[$run]:-} ]] || rm -f "$work/${run%%:*}-${run#*:}.status"
    done
    write_results
    exit 130
}

echo "${#rows[@]} rows, ${#runs[@]} runs under callgrind, $slots at a time; measured frames per run:" \
    "$short_frames (short), $long_frames (long), after 1 warm-up; LP_NUM_THREADS=$LP_NUM_THREADS; into $out"

# The ten largest of the function lines of one scope, as KIND lines.
top_ten() {
    local scope=$1 kind=$2
    awk -F'\t' -v OFS='\t' -v scope="$scope" -v kind="$kind" '$1 == scope { $2 = kind; print }' |
        sort -t$'\t' -k4,4 -g -r | awk 'NR <= 10'
}

row_summary() {
    local row=$1 tsv=$out/rows/$1.tsv scope
    awk -F'\t' '$2 != "function"' "$tsv"
    for scope in per_frame startup; do
        awk -F'\t' '$2 == "function" && index($3, "own code: ") == 1' "$tsv" | top_ten "$scope" own
    done
    local bare=${bare_of[$row]}
    if [[ -n $bare && -f $out/rows/$bare.tsv ]]; then
        for scope in per_frame startup; do
            awk -f "$here/added-cost.awk" "$out/rows/$bare.tsv" "$tsv" | top_ten "$scope" added
        done
    fi
}

# A run's state: its exit status, or "none" while it has not ended.
run_status() {
    local status=none
    [[ ! -f $work/$1.status ]] || read -r status <"$work/$1.status" || true
    echo "$status"
}

# A row's record: counted, failed (with its log) or not finished.
row_record() {
    local row=$1 kind status
    for kind in short long; do
        status=$(run_status "$row-$kind")
        if [[ $status != 0 && $status != none ]]; then
            jq -n --arg row "$row" --arg log "$out/logs/$row-$kind.log" --arg message "$(cat "$work/$row-$kind.message")" \
                '{row: $row, status: "failed", log: $log, message: $message}'
            return 0
        fi
        [[ $status == 0 ]] || { jq -n --arg row "$row" '{row: $row, status: "not counted"}'; return 0; }
    done
    row_summary "$row" | jq -R -s --arg row "$row" --arg program "${program_of[$row]}" \
        --arg arguments "${arguments_of[$row]}" --arg bare "${bare_of[$row]}" \
        --argjson seconds "{\"short\": $(cat "$work/$row-short/seconds"), \"long\": $(cat "$work/$row-long/seconds")}" \
        -f "$here/row.jq"
}

# Also run from the interruption's trap, where a bare "return" would return the status of the
# wait it interrupted: every return here says its status.
write_results() {
    local row
    for row in "${rows[@]}"; do
        [[ $(run_status "$row-short") == 0 && $(run_status "$row-long") == 0 ]] || continue
        awk -v own="${program_of[$row]}" -f "$here/row-costs.awk" "$work/$row-short/costs.tsv" \
            "$work/$row-long/costs.tsv" >"$out/rows/$row.tsv" 2>"$work/$row-long.message" ||
            { echo 1 >"$work/$row-long.status"; rm "$out/rows/$row.tsv"; }
    done
    for row in "${rows[@]}"; do
        row_record "$row"
    done >"$work/rows.jsonl"
    local repeat_record=null
    if [[ $repeat != none && $(run_status "$repeat-repeat") == 0 &&
        -f $work/$repeat-short/costs.tsv ]]; then
        repeat_record=$(jq -n --arg row "$repeat" \
            --argjson first "$(awk -F'\t' '$1 == "total" { print $2 }' "$work/$repeat-short/costs.tsv")" \
            --argjson second "$(awk -F'\t' '$1 == "total" { print $2 }' "$work/$repeat-repeat/costs.tsv")" \
            '{row: $row, first: $first, second: $second,
              difference_pct: (100 * (($second - $first) | fabs) / $first)}')
    fi
    local record
    record=$(find "$work" -maxdepth 1 -name '*.json' -size +0 -print -quit)
    jq -s --argjson machine "$(machine_facts "$source_dir" "${record:-/dev/null}")" \
        --arg valgrind "$(valgrind --version)" --arg against "$against" \
        --argjson short "$short_frames" --argjson long "$long_frames" --argjson threads "$LP_NUM_THREADS" \
        --argjson repeat "$repeat_record" --argjson interrupted "$interrupted" \
        --argjson seconds $((SECONDS - started)) --argjson slots "$slots" \
        -f "$here/results.jq" "$work/rows.jsonl" >"$out/results.json"
    jq -r -f "$here/table.jq" "$out/results.json" >"$out/results.md"
    if jq -e '[.rows[] | select(.status == "counted")] | length > 0' "$out/results.json" >/dev/null; then
        "$here/chart.sh" "$out/results.json" "$out/chart.png"
    fi
    echo
    cat "$out/results.md"
    echo
    echo "table: $out/results.md (every figure: $out/results.json; each row's functions: $out/rows/)"
    [[ -f $out/chart.png ]] && echo "chart: $out/chart.png"
    return 0
}

trap on_interrupt INT TERM
for ((i = 0; i < ${#runs[@]}; ++i)); do
    while ((running >= slots)); do
        wait_for_a_run
    done
    start_run "$i"
done
while ((running > 0)); do
    wait_for_a_run
done
trap - INT TERM
write_results
jq -e '[.rows[] | select(.status == "failed")] | length == 0' "$out/results.json" >/dev/null || {
    jq -r '.rows[] | select(.status == "failed") | "bench.sh --instructions: \(.row) failed under the counter; its log: \(.log)"' \
        "$out/results.json" >&2
    exit 1
}
