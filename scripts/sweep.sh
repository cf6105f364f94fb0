#!/usr/bin/env bash
# How each technique's cost grows with the field: the benchmark program run at every side for
# every instancing technique, plain entities and (static only) static geometry, with rolling and
# with still cubes, the points interleaved over several rounds on one X display, every process in
# a fresh copy of the stage. Writes into a new folder under the output parent: results.json
# (every record, the machine, a summary per point and the shape of each curve), results.md (the
# tables, also printed), sweep.png and one logs/<point>-round<N>.log per run.
#
#   scripts/sweep.sh [--quick] [--instructions] [--sides LIST] [--techniques LIST] [--modes LIST]
#                    [--rounds N] [--frames N] [--warmup N] [--out PARENT]
#
#   --quick       sides 50,100,250, one round, 5 frames: about two minutes
#   --instructions  count every point's instructions per frame and per start-up instead of
#                 timing it (scripts/bench.sh --instructions, 2 and 10 measured frames; 1 and 3
#                 with --quick), each set against the entities point of its side and mode, which
#                 is counted with it; --rounds, --frames and --warmup do not apply
#   --sides       comma-separated sides, 1 to 1000 (default 50,100,175,250,350,500)
#   --techniques  comma-separated (default all: HWInstancingBasic,ShaderBased,TextureVTF,
#                 HWInstancingVTF,entities,static-geometry,raw-gl; static-geometry runs static
#                 only; raw-gl is bench/kestrin_raw_gl, the same field on OpenGL with no engine)
#   --modes       dynamic, static or both (default dynamic,static)
#   --rounds      rounds over all points (default 2)
#   --frames      measured frames per run (default 10)
#   --warmup      frames drawn before measuring (default 3)
#   --out         parent of the output folders (default bench-results/sweep/)
#
# BUILD_DIR  a build tree to take the programs from as it is; without it build/ is configured
#            and the benchmark target built there
# CORES      e.g. 0,1: pin every process to these CPUs and give llvmpipe as many raster threads
# Ctrl-C stops the running point, marks it incomplete, writes what finished and exits with 130. A
# point that fails is named with its log and the sweep goes on; it then exits with 1.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
here=$source_dir/scripts/sweep
command_name=sweep.sh
usage() {
    sed -n '/^#   scripts/,/^#   --out/p' "$0" | sed 's/^# \{0,1\}//'
}
source "$source_dir/scripts/bench-common.sh"

all_techniques=HWInstancingBasic,ShaderBased,TextureVTF,HWInstancingVTF,entities,static-geometry,raw-gl
sides=50,100,175,250,350,500
techniques=$all_techniques
modes=dynamic,static
rounds=2
frames=10
warmup=3
out=$source_dir/bench-results/sweep
instructions=0
quick=0
timing_options=()
arguments=("$@")
while [[ $# -gt 0 ]]; do
    case $1 in
        --quick)
            sides=50,100,250 rounds=1 frames=5 warmup=2 quick=1
            shift
            ;;
        --instructions)
            instructions=1
            shift
            ;;
        --sides | --techniques | --modes | --rounds | --frames | --warmup | --out)
            [[ $# -ge 2 ]] || fail_usage "$1 needs a value"
            [[ $1 == --rounds || $1 == --frames || $1 == --warmup ]] && timing_options+=("$1")
            declare -n setting=${1#--}
            setting=$2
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
rounds=$(count --rounds "$rounds" 1)
frames=$(count --frames "$frames" 1)
warmup=$(count --warmup "$warmup" 0)
IFS=, read -r -a side_list <<<"$sides"
IFS=, read -r -a technique_list <<<"$techniques"
IFS=, read -r -a mode_list <<<"$modes"
((${#side_list[@]} > 0)) || fail_usage "--sides needs at least one side"
for side in "${side_list[@]}"; do
    side=$(count --sides "$side" 1)
    ((side <= 1000)) || fail_usage "--sides: $side is over 1000"
done
for technique in "${technique_list[@]}"; do
    [[ ,$all_techniques, == *,$technique,* ]] ||
        fail_usage "--techniques: '$technique' is none of $all_techniques"
done
for mode in "${mode_list[@]}"; do
    [[ $mode == dynamic || $mode == static ]] || fail_usage "--modes: '$mode' is neither dynamic nor static"
done
((!instructions || ${#timing_options[@]} == 0)) ||
    fail_usage "${timing_options[0]} does not apply to --instructions, which counts 2 and 10 frames"

# Every point: mode, technique, side. Static geometry cannot roll.
points=()
for side in "${side_list[@]}"; do
    for mode in "${mode_list[@]}"; do
        for technique in "${technique_list[@]}"; do
            [[ $technique == static-geometry && $mode == dynamic ]] && continue
            points+=("$mode:$technique:$((10#$side))")
        done
    done
done
((${#points[@]} > 0)) || fail_usage "no point to run: static-geometry runs in static mode only"

out_parent=$out
out_parent=$(output_parent "$out_parent" --out)

# Counted, every point is a row of the instruction count, which runs each on an X server of its own.
if ((instructions)); then
    count_rows=() point_rows=()
    declare -A named
    add_row() {
        local mode=$1 technique=$2 side=$3 against=$1-entities-$3 still=
        named[$mode-$technique-$side]=1
        [[ $technique == entities ]] && against=
        if [[ $technique == raw-gl ]]; then
            [[ $mode == static ]] && still=" --static"
            count_rows+=(--row "$mode-$technique-$side|kestrin_raw_gl|--side $side$still|$against|SDL_GL_SwapWindow")
        else
            count_rows+=(--row "$mode-$technique-$side|kestrin_bench_v1_$mode|--side $side --technique $technique|$against")
        fi
    }
    for point in "${points[@]}"; do
        IFS=: read -r mode technique side <<<"$point"
        add_row "$mode" "$technique" "$side"
        point_rows+=("$mode-$technique-$side")
    done
    # The entities point of each side and mode is counted for the ratio even when not asked for.
    for point in "${points[@]}"; do
        IFS=: read -r mode technique side <<<"$point"
        [[ -n ${named[$mode-entities-$side]:-} ]] || add_row "$mode" entities "$side"
    done
    count_frames=2,10
    ((quick)) && count_frames=1,3
    rows_list=$(IFS=,; echo "${point_rows[*]}")
    exec "$source_dir/scripts/instructions/count.sh" "${count_rows[@]}" --rows "$rows_list" \
        --frames "$count_frames" --against "entities, same side and mode" --out "$out_parent"
fi

"$source_dir/scripts/install-deps.sh"

rerun_on_xvfb_without_display "$source_dir" "$0" "${arguments[@]}"

build=$(benchmark_build "$source_dir")
stage=$build/stage
for program in "${mode_list[@]/#/kestrin_bench_v1_}" kestrin_raw_gl kestrin_timed_exec; do
    [[ -x $build/bench/$program ]] ||
        fail "no benchmark program $build/bench/$program (build the target kestrin_benchmarks)"
done

pin=()
if [[ -n ${CORES:-} ]]; then
    LP_NUM_THREADS=$(taskset -c "$CORES" nproc) || fail "cannot pin to CORES='$CORES'"
    export LP_NUM_THREADS
    pin=(taskset -c "$CORES")
fi

out=$(fresh_folder "$out_parent")
mkdir "$out/logs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
records=$work/records.jsonl
failures=$work/failures.jsonl
: >"$records"
: >"$failures"

interrupted=0
trap 'interrupted=1' INT

note_failure() {
    jq -nc --arg point "$1" --argjson round "$2" --arg reason "$3" --arg log "$4" \
        --argjson incomplete "$5" '{point: $point, round: $round, reason: $reason, log: $log, incomplete: $incomplete}' \
        >>"$failures"
}

# One process of one point in one round, from a fresh copy of the stage. Prints the median or
# what went wrong; never stops the sweep.
run_point() {
    local round=$1 point=$2 mode technique side name=${2//:/-}
    IFS=: read -r mode technique side <<<"$point"
    local dir=$work/$name-$round log=$out/logs/$name-round$round.log
    # Ctrl-C while the directory is made marks this point too; a copy that fails shows in its log.
    run_directory "$stage" "$dir" 2>>"$log" || true
    if ((interrupted)); then
        note_failure "$name" "$round" "interrupted by Ctrl-C before it started" "$log" true
        echo "interrupted"
        rm -rf "$dir"
        return
    fi
    local status=0
    local program=("$build/bench/kestrin_bench_v1_$mode" --technique "$technique")
    if [[ $technique == raw-gl ]]; then
        program=("$build/bench/kestrin_raw_gl")
        [[ $mode == static ]] && program+=(--static)
    fi
    # Through the launcher, so that every start-up is timed from the exec on one clock.
    (cd "$dir" && exec "${pin[@]}" "$build/bench/kestrin_timed_exec" "${program[@]}" --side "$side" \
        --warmup "$warmup" --frames "$frames" --json "$dir/record.json") >"$log" 2>&1 || status=$?
    # A point counts once its record is kept, even if Ctrl-C came just after.
    if ((status == 0)) && jq -c --argjson round "$round" --arg mode "$mode" '. + {round: $round, mode: $mode}' \
        "$dir/record.json" >>"$records" 2>/dev/null; then
        tail -n 1 "$records" | jq -r '"median \(.frame_ms.median * 10 | round / 10) ms"'
    elif ((interrupted)); then
        note_failure "$name" "$round" "interrupted by Ctrl-C before it finished" "$log" true
        echo "interrupted"
    elif ((status == 3)); then
        note_failure "$name" "$round" "refused: $(grep -m1 'cannot draw' "$log" || tail -n 1 "$log")" "$log" false
        echo "refused by the render system; see $log"
    elif ((status != 0)); then
        note_failure "$name" "$round" "exit $status: $(tail -n 1 "$log")" "$log" false
        echo "FAILED (exit $status); its output is in $log"
    else
        note_failure "$name" "$round" "no readable record" "$log" false
        echo "FAILED: no readable record; its output is in $log"
    fi
    rm -rf "$dir"
}

# Minutes and seconds of a count of milliseconds, into the variable named first.
clock() {
    printf -v "$1" '%d:%02d' $(($2 / 60000)) $(($2 / 1000 % 60))
}

total=$((${#points[@]} * rounds))
echo "${#points[@]} points × $rounds rounds, frames per run: $warmup warm-up + $frames measured; into $out"
# Milliseconds since the epoch. The loop below makes no command substitution: bash can misparse
# one that Ctrl-C interrupts, and then dies in its trap instead of writing what finished.
started=$((${EPOCHREALTIME/./} / 1000))
declare -A took
done_runs=0
# Each round starts at another point, so that no point always runs first or after the same one.
for ((round = 1; round <= rounds && !interrupted; ++round)); do
    offset=$(((round - 1) * ${#points[@]} / rounds))
    for ((i = 0; i < ${#points[@]} && !interrupted; ++i)); do
        point=${points[(i + offset) % ${#points[@]}]}
        elapsed=$((${EPOCHREALTIME/./} / 1000 - started))
        # Time left: in the first round the mean run so far for every run to come; later, each
        # point as long as it took in the round before.
        if ((round == 1)); then
            left=$((done_runs > 0 ? elapsed * (total - done_runs) / done_runs : 0))
        else
            left=0
            for ((k = i; k < ${#points[@]}; ++k)); do
                left=$((left + took[${points[(k + offset) % ${#points[@]}]}]))
            done
            for p in "${points[@]}"; do
                left=$((left + (rounds - round) * took[$p]))
            done
        fi
        clock elapsed_text "$elapsed"
        clock left_text "$left"
        ((done_runs > 0)) || left_text="?:??"
        printf '[%s] round %d/%d  point %d/%d  %-32s %s left  ' "$elapsed_text" "$round" "$rounds" \
            $((i + 1)) "${#points[@]}" "${point//:/-}" "$left_text"
        begun=${EPOCHREALTIME/./}
        run_point "$round" "$point"
        took[$point]=$(((${EPOCHREALTIME/./} - begun) / 1000))
        done_runs=$((done_runs + 1))
    done
done
trap - INT
((interrupted)) && echo "interrupted: writing what finished"

settings=$(jq -n --argjson rounds "$rounds" --argjson frames "$frames" --argjson warmup "$warmup" \
    --arg sides "$sides" --arg techniques "$techniques" --arg modes "$modes" --argjson interrupted "$interrupted" \
    '{rounds: $rounds, frames: $frames, warmup: $warmup, sides: ($sides | split(",") | map(tonumber)),
      techniques: ($techniques | split(",")), modes: ($modes | split(",")), interrupted: ($interrupted == 1)}')
head -n 1 "$records" >"$work/first.json"
[[ -s $work/first.json ]] || echo '{}' >"$work/first.json"
jq -s --argjson machine "$(machine_facts "$source_dir" "$work/first.json")" --argjson settings "$settings" \
    --argjson failures "$(jq -s . "$failures")" -f "$here/summary.jq" "$records" >"$out/results.json"
jq -r -f "$here/table.jq" "$out/results.json" >"$out/results.md"
if [[ -s $records ]]; then
    "$here/chart.sh" "$out/results.json" "$out/sweep.png"
fi

echo
cat "$out/results.md"
echo
echo "tables:  $out/results.md (every record: $out/results.json)"
[[ -e $out/sweep.png ]] && echo "chart:   $out/sweep.png"
((interrupted)) && exit 130
# Every point ran, but not every one was measured: the tables above say which and why.
[[ -s $failures ]] && exit 1
exit 0
