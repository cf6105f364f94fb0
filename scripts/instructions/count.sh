#!/usr/bin/env bash
# The compare's rows counted in instructions instead of timed: every row's benchmark program runs
# under callgrind (count-run.sh) twice, with a short and a long run of measured frames, each run on
# an X server of its own and on a pair of the CPUs this command may use, at most one run per pair
# at a time. Per row: instructions per frame over the long run's frames after those the short run
# counts (within one process, so nothing that differs between processes in the first frames
# enters it), instructions
# from exec to the end of the first frame, both split by object and by nearest caller, and the
# ratio to the row's bare-engine row. One row of each kind is counted a second time, both runs in
# processes of their own, which gives the ± of that kind's figures. With --baseline every row is
# counted from the baseline's build too, as ROW@baseline, and set against it. Writes into a new folder under the output parent: results.json,
# results.md (the table, also printed), chart.png, rows/ (each row's full split, functions
# included) and logs/.
#
#   scripts/bench.sh --instructions [--rows LIST] [--frames SHORT,LONG] [--repeat LIST] [--jobs N]
#                                   [--row NAME|PROGRAM|ARGUMENTS|BARE_ROW[|FRAME_FUNCTION] ...]
#                                   [--against TEXT] [--points] [--baseline REF [--gate FACTOR]]
#                                   [--out PARENT]
#
#   --rows     rows to count, comma-separated, with the bare-engine rows they are set against
#              (default: all)
#   --frames   measured frames of the short and the long run (default 2,10)
#   --repeat   the rows counted a second time, short and long run, each in a process of its own,
#              for the ± of the rows of their kind (default one of each kind: of the rows set
#              against one bare-engine row, the first; with --points, of each mode; "none": no
#              repeat, no ±)
#   --jobs     runs at a time (default: one per pair of CPUs, fewer if memory is short)
#   --row      count this row instead of the compare's (repeatable): a benchmark program of the
#              build tree (it takes --warmup N, --frames N and --json FILE), its arguments
#              (space-separated), the row it is set against (may be empty), and for a program
#              that draws without the engine the function whose return ends its frames (see
#              count-run.sh)
#   --against  what the rows are set against, for the table (default "bare engine")
#   --points   the rows are sweep points VIEW-MODE-TECHNIQUE-SIDE: order them per side
#   --baseline a commit, branch or tag of this repository, or a folder holding a build of it:
#              every row is counted from its build too (made in build-baselines/<commit>/ and
#              reused), as ROW@baseline, and the table sets each row against it
#   --gate     FACTOR (e.g. 1.05), with --baseline: judge every row's NEW / baseline per frame and
#              at start-up, and exit 0 when every row was judged and none grew by more than FACTOR
#              and beyond its kind's repeat band, 1 when one did, 3 when a row cannot be judged (a
#              failed run, a row not counted on one side)
#   --out      parent of the output folders (default bench-results/, or $BENCH_OUT)
#
# BUILD_DIR       a build tree to take the programs from as it is; without it build/ is configured
#                 and the benchmark target built there
# CORES           e.g. 0-3: the CPUs to pair up (default the ones this process may use), at least
#                 two; of an odd count the last stays unused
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
source "$here/run-settings.sh"

# Each row: name, program, arguments, the bare-engine row of the same scene (the cubes rolled,
# still in static batches, or still in dynamic ones, as v2_static's are on this engine). The rows
# that roll and take it roll by a fixed step (run-settings.sh).
step=$(count_step)
row_table=(
    "v1_dynamic|kestrin_bench_v1_dynamic|--step $step|bare_dynamic"
    "v1_dynamic_tuned_a|kestrin_bench_v1_dynamic|--tuned a|bare_dynamic"
    "v1_dynamic_tuned_b|kestrin_bench_v1_dynamic|--tuned b|bare_dynamic"
    "v1_dynamic_tuned_c|kestrin_bench_v1_dynamic|--tuned c|bare_dynamic"
    "v1_static|kestrin_bench_v1_static||bare_static"
    "v2_dynamic|kestrin_bench_v2_dynamic|--step $step|bare_dynamic"
    "v2_static|kestrin_bench_v2_static||bare_still"
    "bare_dynamic|kestrin_plain_field|--scene dynamic --step $step|"
    "bare_static|kestrin_plain_field|--scene static|"
    "bare_still|kestrin_plain_field|--scene still|"
)

rows=() frame_counts=2,10 repeat=() slots= given_rows=() points=0 baseline_ref= gate_factor=
out_parent=$source_dir/bench-results
against="bare engine"
options=(
    "--rows list rows item=row"
    "--frames text frame_counts"
    "--repeat list repeat item=row"
    "--jobs count slots min=1"
    "--row repeat given_rows"
    "--against text against"
    "--points flag points"
    "--baseline path baseline_ref"
    "--gate text gate_factor"
    "--out path out_parent env=BENCH_OUT"
)
parse_options options "$@"
[[ -z $gate_factor ]] || check_gate "$gate_factor" "$baseline_ref" "--baseline REF"
[[ $frame_counts =~ ^([0-9]{1,6}),([0-9]{1,6})$ ]] ||
    fail_usage "--frames takes two whole numbers SHORT,LONG, not '$frame_counts'"
short_frames=$((10#${BASH_REMATCH[1]}))
long_frames=$((10#${BASH_REMATCH[2]}))
((short_frames >= 1 && long_frames > short_frames)) || fail_usage "--frames needs 1 <= SHORT < LONG, not '$frame_counts'"
for value in "${given_rows[@]}"; do
    [[ $value =~ ^[A-Za-z0-9_.-]+\|[A-Za-z0-9_.-]+\|[^|]*\|[A-Za-z0-9_.-]*(\|[A-Za-z0-9_:~()]+)?$ ]] ||
        fail_usage "--row takes NAME|PROGRAM|ARGUMENTS|BARE_ROW[|FRAME_FUNCTION], not '$value'"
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

# The CPUs to pair up: CORES, or what this process may use.
expand_cpus() {
    local part cpu
    for part in ${1//,/ }; do
        if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then
            for ((cpu = BASH_REMATCH[1]; cpu <= BASH_REMATCH[2]; ++cpu)); do
                echo "$cpu"
            done
        elif [[ $part =~ ^[0-9]+$ ]]; then
            echo "$part"
        else
            return 1
        fi
    done
}
cpus_given_as=CORES
if [[ -n ${CORES:-} ]]; then
    allowed=$CORES
else
    allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
    cpus_given_as="this process's affinity"
fi
mapfile -t cpus < <(expand_cpus "$allowed" | sort -nu) && ((${#cpus[@]} > 0)) ||
    fail_usage "CORES must list CPUs such as 0-3 or 0,1,4,5, not '$allowed'"
((${#cpus[@]} >= 2)) ||
    fail_usage "every run counts on a pair of CPUs, and $cpus_given_as ($allowed) holds one: give at least two (taskset -c 0,1 or CORES=0,1)"
pairs=()
for ((i = 0; i + 1 < ${#cpus[@]}; i += 2)); do
    pairs+=("${cpus[i]},${cpus[i + 1]}")
done
odd_cpu=
((${#cpus[@]} % 2 == 0)) || odd_cpu=${cpus[-1]}

out_given_as=--out
[[ -n ${options_given[--out]:-} || -z ${BENCH_OUT:-} ]] || out_given_as=BENCH_OUT
"$source_dir/scripts/install-deps.sh"
require_tools "${analysis_tools[@]}" valgrind=valgrind Xvfb=xvfb xprop=x11-utils taskset=util-linux setsid=util-linux
specs=()
for row in "${rows[@]}"; do
    specs+=(--row "$row|${program_of[$row]}|${arguments_of[$row]}|${bare_of[$row]}")
done
if ((${#repeat[@]} == 0)); then
    point_flag=()
    ((!points)) || point_flag=(--points)
    lines=$(analysis repeat-rows "${specs[@]}" "${point_flag[@]}") || fail "cannot choose the rows to repeat"
    mapfile -t repeat <<<"$lines"
elif [[ ${repeat[*]} == none ]]; then
    repeat=()
fi
for row in "${repeat[@]}"; do
    [[ " ${rows[*]} " == *" $row "* ]] || fail_usage "--repeat $row is not among the rows counted"
done
check_baseline "$baseline_ref"
out_parent=$(output_parent "$out_parent" "$out_given_as")

build=$(benchmark_build "$source_dir")
declare -A build_of
for row in "${rows[@]}"; do
    build_of[$row]=$build
done
if [[ -n $baseline_ref ]]; then
    baseline_of "$baseline_ref"
    for row in "${rows[@]}"; do
        bare=${bare_of[$row]}
        program_of[$row@baseline]=${program_of[$row]}
        arguments_of[$row@baseline]=${arguments_of[$row]}
        frame_function_of[$row@baseline]=${frame_function_of[$row]}
        bare_of[$row@baseline]=${bare:+$bare@baseline}
        build_of[$row@baseline]=$baseline_build
    done
    for row in "${rows[@]}"; do
        rows+=("$row@baseline")
    done
fi
for row in "${rows[@]}"; do
    program=${build_of[$row]}/bench/${program_of[$row]}
    [[ -x $program ]] || fail "no benchmark program $program (build the target kestrin_benchmarks)"
done

# A run under callgrind holds about half a gigabyte; leave room for the rest of the machine.
available_kb=$(sed -n 's/^MemAvailable:[[:space:]]*\([0-9]*\) kB/\1/p' /proc/meminfo)
by_memory=$((available_kb / 1024 / 768))
((by_memory >= 1)) || by_memory=1
[[ -n $slots ]] || slots=${#pairs[@]}
((slots <= ${#pairs[@]})) || slots=${#pairs[@]}
((slots <= by_memory)) || slots=$by_memory
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}

out=$(fresh_folder "$out_parent")
work=$(mktemp -d)
# Only this shell removes it: a subshell a signal ends before its exec may run this trap too.
trap '[[ $BASHPID != "$$" ]] || rm -rf "$work"' EXIT
mkdir "$work/logs"

# The runs: the long ones first, so that the short ones fill the slots at the end; the repeats'
# after each kind.
# Each runs on a pair of CPUs no other run has meanwhile, so that what a program sizes by the CPU
# count is the same on every machine and no two runs share a CPU.
runs=()
for kind in long short; do
    for row in "${rows[@]}"; do
        runs+=("$row:$kind")
    done
    for row in "${repeat[@]}"; do
        runs+=("$row:$kind-again")
    done
done

started=$SECONDS
clock() {
    printf '[%d:%02d]' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60))
}

declare -A pid_of pair_of run_of
pair_free=()
for ((i = 0; i < ${#pairs[@]}; ++i)); do
    pair_free[i]=1
done
running=0
start_run() {
    local run=${runs[$1]} pair
    local row=${run%%:*} kind=${run#*:}
    local frames=$short_frames steady=
    # A long run also counts, on their own, the frames after those the short run counts.
    [[ $kind == long* ]] && frames=$long_frames steady=$((short_frames + 2))
    for ((pair = 0; pair < ${#pairs[@]}; ++pair)); do
        ((pair_free[pair])) && break
    done
    pair_free[pair]=0
    # The record's only use here is the machine's facts: written after the frames, it is not counted.
    # Relative: the program runs in a scratch folder whose name has one length in every run.
    local arguments=(${arguments_of[$row]} --warmup 1 --frames "$frames" --json record.json)
    # Counted: the first frame, the warm-up frame and the measured ones.
    # Its own session, so that an interruption can end the run's whole process group.
    CPUS=${pairs[pair]} STEADY_AFTER=$steady FRAME_FUNCTION=${frame_function_of[$row]:-Ogre::Root::renderOneFrame()} setsid bash -c \
        '"${@:2}" 2>>"$1.message"; echo $? >"$1.status"' _ "$work/$row-$kind" \
        "$here/count-run.sh" "${build_of[$row]}/stage" "$work/$row-$kind" "$work/logs/$row-$kind.log" \
        $((frames + 2)) "${build_of[$row]}/bench/${program_of[$row]}" "${arguments[@]}" &
    pid_of[$run]=$!
    run_of[$!]=$run
    pair_of[$run]=$pair
    running=$((running + 1))
}

# Waits for one run to end, frees its pair and reports it.
wait_for_a_run() {
    local ended=
    wait -n -p ended || true
    if [[ -n $ended ]]; then
        running=$((running - 1))
        pair_free[${pair_of[${run_of[$ended]}]}]=1
    fi
    report_finished
}

# Reports every run that has ended since the last call, once. The scheduling loop runs this and
# nothing else between its waits, and it makes no command substitution: Ctrl-C reaches the whole
# process group, and a substitution it interrupts leaves bash a broken command to run.
declare -A reported
report_finished() {
    local run base status summary seconds message now
    for run in "${!pid_of[@]}"; do
        base=$work/${run%%:*}-${run#*:}
        [[ -z ${reported[$run]:-} && -f $base.status ]] || continue
        reported[$run]=1
        read -r status <"$base.status" || true
        printf -v now '[%d:%02d] %-20s %-6s' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)) \
            "${run%%:*}" "${run#*:}"
        if [[ $status == 0 ]]; then
            read -r summary <"$base/summary" || true
            read -r seconds <"$base/seconds" || true
            printf '%s %s, %d s\n' "$now" "$summary" "$seconds"
        else
            read -r -d '' message <"$base.message" || true
            printf '%s FAILED: %s\n' "$now" "${message//"$work/logs"/"$out/logs"}"
        fi
    done
}

interrupted=0
on_interrupt() {
    interrupted=1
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

[[ -z $odd_cpu ]] ||
    echo "CPU $odd_cpu stays unused: $cpus_given_as ($allowed) holds an odd count of CPUs, and every run counts on a pair"
[[ -z $baseline_ref ]] ||
    echo "every row also from the baseline $baseline_ref (commit ${baseline_commit:0:12}, $baseline_build), as ROW@baseline"
echo "${#rows[@]} rows, ${#runs[@]} runs under callgrind, $slots at a time on CPU pairs ${pairs[*]:0:slots};" \
    "measured frames per run: $short_frames (short), $long_frames (long), after 1 warm-up;" \
    "LP_NUM_THREADS=$LP_NUM_THREADS; into $out"

# Also run from the interruption's trap, where a bare "return" would return the status of the
# wait it interrupted: every return here says its status.
write_results() {
    local row specs=() extra=() log
    mkdir -p "$out/logs"
    for log in "$work"/logs/*.log; do
        [[ ! -f $log ]] || publish "$log" "$out/logs/${log##*/}"
    done
    for row in "${rows[@]}"; do
        specs+=(--row "$row|${program_of[$row]}|${arguments_of[$row]}|${bare_of[$row]}")
    done
    ((${#repeat[@]} == 0)) || extra+=(--repeat "$(IFS=,; echo "${repeat[*]}")")
    ((!points)) || extra+=(--points)
    analysis facts --source-dir "$source_dir" --setting valgrind="$(valgrind --version)" \
        --setting against="$against" --setting lp_num_threads="$LP_NUM_THREADS" \
        --setting short_frames="$short_frames" --setting long_frames="$long_frames" \
        --setting runs_at_a_time="$slots" --setting cpu_pairs="${pairs[*]:0:slots}" \
        --setting cpus_from="$cpus_given_as" --setting interrupted="$interrupted" \
        --setting glibc_tunables="$(count_tunables)" --setting valgrind_scheduling="$(count_scheduling)" \
        --setting address_randomisation=off \
        ${baseline_ref:+--setting baseline_ref="$baseline_ref" --setting baseline_commit="$baseline_commit"} \
        ${baseline_ref:+--setting baseline_build="$baseline_build"} \
        --setting seconds=$((SECONDS - started)) --out "$work/facts.json" ||
        fail "cannot write the count's facts"
    analysis counts "$work" "${specs[@]}" "${extra[@]}" --facts "$work/facts.json" --logs "$out/logs" \
        --out "$out" >"$work/table.md" || {
        local status=$?
        echo "$command_name: the analysis of the counted runs failed" >&2
        exit "$status"
    }
    echo
    cat "$work/table.md"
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
if [[ -n $gate_factor ]]; then
    echo
    gate_status=0
    analysis gate "$out/results.json" --factor "$gate_factor" --baseline || gate_status=$?
fi
failed=0
for row in "${rows[@]}"; do
    for kind in short long; do
        if [[ -f $work/$row-$kind.status && $(<"$work/$row-$kind.status") != 0 ]]; then
            echo "$command_name: $row failed under the counter; its log: $out/logs/$row-$kind.log" >&2
            failed=1
            break
        fi
    done
done
[[ -z $gate_factor ]] || exit "$gate_status"
exit "$failed"
