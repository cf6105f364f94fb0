#!/usr/bin/env bash
# How each technique's cost grows with the field: the benchmark program run at every side for
# every instancing technique, plain entities, static geometry (static only) and the two GL floors,
# with rolling and with still cubes, in every view asked for, the points in a new order each round
# on one X display, every process in a fresh copy of the stage. Writes into a new folder under the
# output parent: results.json (every record, the machine, a summary per point, the shape of each
# curve), results.md (the tables per view, also printed), sweep.png (the first view) and
# sweep-<view>.png (each other view), one screenshot per view, mode and technique, one
# logs/<point>-round<N>.log per run, one logs/<point>-picture.log per picture check and, of a
# point whose picture differs, pictures/<point>.png beside the raw-gl picture it was held against.
#
#   scripts/sweep.sh [--quick] [--instructions] [--decide] [--sides LIST] [--techniques LIST] [--modes LIST]
#                    [--views LIST] [--share S] [--per-batch LIST] [--engine bench|bare]
#                    [--window WxH] [--rounds N] [--frames N] [--warmup N] [--order METHOD]
#                    [--seed N] [--no-picture-check] [--baseline REF] [--out PARENT]
#                    [--gate FACTOR [--gate-against TECHNIQUE]]
#
#   --quick       sides 50,100,250, one round (no intervals), 5 frames: about a minute a view
#   --instructions  count every point's instructions per frame and per start-up instead of
#                 timing it (scripts/bench.sh --instructions, 2 and 10 measured frames; 1 and 3
#                 with --quick), each set against the entities point of its side, mode and view,
#                 which is counted with it; --rounds, --frames, --warmup, --order and --seed do
#                 not apply
#   --decide      the decision table: --instructions with the whole field in view at sides
#                 50,100,250,500 (or --sides), every technique ranked per mode by its engine's
#                 instructions per cube apart from the driver's per drawn cube; about 1 3/4 hours
#                 on 2 CPUs (side 500 alone 1 hour), half that on 4
#   --sides       comma-separated sides, 1 to 1000 (default 50,100,175,250,350,500)
#   --techniques  comma-separated (default all: HWInstancingBasic,ShaderBased,TextureVTF,
#                 HWInstancingVTF,entities,static-geometry,raw-gl,raw-gl-pretransformed;
#                 static-geometry runs static only; raw-gl is bench/kestrin_raw_gl, the same field
#                 on OpenGL with no engine, instanced; raw-gl-pretransformed its floor without
#                 instancing, every cube's vertices transformed into one buffer)
#   --modes       dynamic, static or both (default dynamic,static)
#   --views       comma-separated camera views: fixed (the deliverable's camera), whole (the
#                 whole field in view), partial (a stated share of it in view) (default fixed)
#   --share       the share of the field the partial view holds, passed to the programs
#   --per-batch   comma-separated instances per batch of the instancing techniques, a further
#                 axis (default the programs')
#   --engine      bench (default: the benchmark program, with its overlay and input) or bare
#                 (bench/kestrin_plain_field: the engine alone, so that engine against GL is the
#                 engine's own cost)
#   --window      the window size WxH of every program (default the saved configuration's)
#   --rounds      rounds over all points (default 3)
#   --frames      measured frames per run (default 10)
#   --warmup      frames drawn before measuring (default 3)
#   --order       the points' order in each round: williams (default) or random
#   --seed        the random order's seed (default 1)
#   --no-picture-check  skip the picture check: before the rounds every point's program draws
#                 1 warm-up and 3 measured frames, each rolled by a fixed step of 0.3 s, and its
#                 last frame is held against raw-gl's; a point whose picture differs is marked
#                 PICTURE DIFFERS (not with --instructions)
#   --baseline    a commit, branch or tag of this repository, or a folder holding a build of it:
#                 every point also runs from its build (made in build-baselines/<commit>/ and
#                 reused), as POINT@baseline, in the same rounds and one order over both builds'
#                 points, and each point is set against it round by round; counted, every row is
#                 (scripts/bench.sh --instructions --baseline)
#   --out         parent of the output folders (default bench-results/sweep/)
#   --gate        FACTOR (e.g. 1.05): after the tables, judge every point against its baseline
#                 (--baseline; counted too) or against the --gate-against technique's point of
#                 the same view, mode and side, paired per round; exit 0 when every point was judged and none is slower than FACTOR, 1
#                 when one is, 3 when a point cannot be judged (one round, a failed run, no
#                 such point); against a technique timed only
#   --gate-against  TECHNIQUE: the technique the gate sets every point against
#
# BUILD_DIR  a build tree to take the programs from as it is; without it build/ is configured
#            and the benchmark target built there
# CORES      e.g. 0,1: pin every process to these CPUs and give llvmpipe as many raster threads
# Ctrl-C stops the running point, marks it incomplete, writes what finished and exits with 130
# (SIGTERM: 143, SIGHUP: 129). A point that fails is named with its log and the sweep goes on; it
# then exits with 1.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
command_name=sweep.sh
usage() {
    sed -n '/^#   scripts/,/^#   --gate-against/p' "$0" | sed 's/^# \{0,1\}//'
}
source "$source_dir/scripts/bench-common.sh"
source "$source_dir/scripts/instructions/run-settings.sh"

all_techniques=HWInstancingBasic,ShaderBased,TextureVTF,HWInstancingVTF,entities,static-geometry,raw-gl,raw-gl-pretransformed
sides=(50 100 175 250 350 500)
IFS=, read -r -a techniques <<<"$all_techniques"
modes=(dynamic static)
views=(fixed)
per_batch=()
share= engine=bench window=
rounds=3 frames=10 warmup=3 order_method=williams seed=1 baseline_ref=
out_parent=$source_dir/bench-results/sweep
instructions=0 quick=0 decide=0 no_picture_check=0
options=(
    "--quick flag quick"
    "--instructions flag instructions"
    "--decide flag decide"
    "--sides counts sides min=1 max=1000 item=side"
    "--techniques list techniques item=technique values=$all_techniques"
    "--modes list modes item=mode values=dynamic,static"
    "--views list views item=view values=fixed,whole,partial"
    "--share text share"
    "--per-batch counts per_batch min=1 item=size"
    "--engine choice engine values=bench,bare"
    "--window text window"
    "--rounds count rounds min=1"
    "--frames count frames min=1"
    "--warmup count warmup min=0"
    "--order choice order_method values=williams,random"
    "--seed count seed min=0"
    "--no-picture-check flag no_picture_check"
    "--baseline path baseline_ref"
    "--out path out_parent"
    "--gate text gate_factor"
    "--gate-against text gate_against"
)
gate_factor= gate_against=
arguments=("$@")
parse_options options "$@"
if ((decide)); then
    [[ -z ${options_given[--views]:-} ]] || fail_usage "--decide counts with the whole field in view: no --views"
    instructions=1 views=(whole)
    [[ -n ${options_given[--sides]:-} ]] || sides=(50 100 250 500)
fi
check_gate_reference "--gate-against TECHNIQUE"
[[ -z $gate_against || " ${techniques[*]} " == *" $gate_against "* ]] ||
    fail_usage "--gate-against: '$gate_against' is not one of the techniques swept (${techniques[*]})"
[[ -z $gate_factor ]] || ((!instructions)) || [[ -n $baseline_ref ]] ||
    fail_usage "--gate against a technique is timed only; a counted sweep is gated with --baseline"
if ((quick)); then
    [[ -n ${options_given[--sides]:-} ]] || sides=(50 100 250)
    [[ -n ${options_given[--rounds]:-} ]] || rounds=1
    [[ -n ${options_given[--frames]:-} ]] || frames=5
    [[ -n ${options_given[--warmup]:-} ]] || warmup=2
fi
[[ -z $share || " ${views[*]} " == *" partial "* ]] || fail_usage "--share applies to the partial view only"
[[ -z $share || ($share =~ ^(0?\.[0-9]+|1(\.0*)?)$ && ! $share =~ ^0?\.0*$) ]] ||
    fail_usage "--share takes a share of the field above 0 and at most 1, not '$share'"
[[ -z $window || $window =~ ^[0-9]{1,5}x[0-9]{1,5}$ ]] || fail_usage "--window takes WIDTHxHEIGHT, not '$window'"
if ((instructions)); then
    ((!no_picture_check)) ||
        fail_usage "--no-picture-check does not apply to --instructions, which draws no picture to check"
    for timing in --rounds --frames --warmup --order --seed; do
        [[ -z ${options_given[$timing]:-} ]] ||
            fail_usage "$timing does not apply to --instructions, which counts 2 and 10 frames"
    done
fi

# Every point: view, mode, technique, side and instances per batch, named for all five. Static
# geometry cannot roll; the GL floors have no batches to size.
points=()
declare -A seen_point
# A point's name into the variable named first: no command substitution, which Ctrl-C could cut
# short between two points.
point_name() {
    printf -v "$1" '%s-%s-%s-%s%s' "$2" "$3" "$4" "$5" "${6:+-pb$6}"
}
for view in "${views[@]}"; do
    for side in "${sides[@]}"; do
        for mode in "${modes[@]}"; do
            for technique in "${techniques[@]}"; do
                [[ $technique == static-geometry && $mode == dynamic ]] && continue
                # Batch sizes are the instancing techniques' alone.
                sizes=("${per_batch[@]}")
                [[ ${#sizes[@]} -gt 0 && $technique != raw-gl* && $technique != static-geometry &&
                    $technique != entities ]] || sizes=("")
                for size in "${sizes[@]}"; do
                    point_name name "$view" "$mode" "$technique" "$side" "$size"
                    [[ -z ${seen_point[$name]:-} ]] || fail_usage "the point $name is named twice"
                    seen_point[$name]=1
                    points+=("$view:$mode:$technique:$side:$size")
                done
            done
        done
    done
done
((${#points[@]} > 0)) || fail_usage "no point to run: static-geometry runs in static mode only"

# The command line of one point's program, into the array named first.
point_command() {
    local -n command_=$1
    local view=$2 mode=$3 technique=$4 side=$5 size=$6
    if [[ $technique == raw-gl* ]]; then
        command_=(kestrin_raw_gl)
        [[ $mode == static ]] && command_+=(--static)
        [[ $technique == raw-gl-pretransformed ]] && command_+=(--floor pretransformed)
    elif [[ $engine == bare ]]; then
        command_=(kestrin_plain_field --scene "$mode" --technique "$technique")
    else
        command_=("kestrin_bench_v1_$mode" --technique "$technique")
    fi
    command_+=(--side "$side")
    [[ -z $size ]] || command_+=(--per-batch "$size")
    # The programs' own default is the fixed view, which programs without a view choice draw too.
    [[ $view == fixed ]] || command_+=(--view "$view")
    [[ $view != partial || -z $share ]] || command_+=(--share "$share")
    [[ -z $window ]] || command_+=(--window "$window")
}

# Counted, every point is a row of the instruction count, which runs each on an X server of its own.
if ((instructions)); then
    count_rows=() point_rows=()
    add_row() {
        local view=$1 mode=$2 technique=$3 side=$4 size=$5 name against= frame_function= command
        point_name name "$view" "$mode" "$technique" "$side" "$size"
        [[ $technique == entities ]] || point_name against "$view" "$mode" entities "$side" ""
        [[ $technique != raw-gl* ]] || frame_function="|SDL_GL_SwapWindow"
        point_command command "$view" "$mode" "$technique" "$side" "$size"
        [[ $mode != dynamic ]] || command+=(--step "$(count_step)")
        count_rows+=(--row "$name|${command[0]}|${command[*]:1}|$against$frame_function")
        seen_point[$name]=counted
    }
    for point in "${points[@]}"; do
        IFS=: read -r view mode technique side size <<<"$point"
        add_row "$view" "$mode" "$technique" "$side" "$size"
        point_name name "$view" "$mode" "$technique" "$side" "$size"
        point_rows+=("$name")
    done
    # The entities point of each side, mode and view is counted for the ratio even when not asked for.
    for point in "${points[@]}"; do
        IFS=: read -r view mode technique side size <<<"$point"
        point_name name "$view" "$mode" entities "$side" ""
        [[ ${seen_point[$name]:-} == counted ]] ||
            add_row "$view" "$mode" entities "$side" ""
    done
    count_frames=2,10
    ((quick)) && count_frames=1,3
    # The decision's noise is the repeat's: counted at the side its sentences speak of, 250 or the largest.
    repeat=()
    if ((decide)); then
        repeat_side=0
        for side in "${sides[@]}"; do
            ((side == 250 || (repeat_side != 250 && side > repeat_side))) && repeat_side=$side
        done
        for name in "${point_rows[@]}"; do
            [[ $name == *-$repeat_side ]] && { repeat=(--repeat "$name"); break; }
        done
    fi
    exec "$source_dir/scripts/instructions/count.sh" "${count_rows[@]}" --rows "$(IFS=,; echo "${point_rows[*]}")" \
        --frames "$count_frames" --against "entities, same side, mode and view" --points "${repeat[@]}" \
        ${baseline_ref:+--baseline "$baseline_ref"} ${gate_factor:+--gate "$gate_factor"} --out "$out_parent"
fi

"$source_dir/scripts/install-deps.sh"
tools=("${analysis_tools[@]}" xdpyinfo=x11-utils)
display_usable || tools+=(Xvfb=xvfb xprop=x11-utils)
[[ -n ${BUILD_DIR:-} ]] || tools+=(cmake=cmake make=make g++=g++)
[[ -z ${CORES:-} ]] || tools+=(taskset=util-linux)
require_tools "${tools[@]}"
pin_to_cores
check_baseline "$baseline_ref"

rerun_on_xvfb_without_display "$source_dir" "$0" "${arguments[@]}"

build=$(benchmark_build "$source_dir")
stage=$build/stage
needed=()
# The picture check holds every point against raw-gl's picture.
((no_picture_check)) || needed+=(kestrin_raw_gl)
# The bare engine's program checks a window against this display's driver, for every program.
[[ -z $window ]] || needed+=(kestrin_plain_field)
for point in "${points[@]}"; do
    IFS=: read -r view mode technique side size <<<"$point"
    point_command command "$view" "$mode" "$technique" "$side" "$size"
    [[ " ${needed[*]} " == *" ${command[0]} "* ]] || needed+=("${command[0]}")
done
baseline_points=() baseline_build=
if [[ -n $baseline_ref ]]; then
    baseline_of "$baseline_ref"
    for point in "${points[@]}"; do
        baseline_points+=("$point:baseline")
    done
fi
require_programs "$build" "$baseline_build" "${needed[@]}"
# A window beyond what the driver draws is refused once, before any point runs; --help makes the
# program check its options and stop.
if [[ -n $window ]]; then
    if ! refusal=$("${pin[@]}" "$build/bench/kestrin_plain_field" --window "$window" --help 2>&1 >/dev/null); then
        refusal=${refusal%%$'\n'*}
        fail_usage "${refusal#"$build/bench/kestrin_plain_field: "}"
    fi
fi

# Made only now, once nothing is left to refuse.
out_parent=$(output_parent "$out_parent" --out)
out=$(fresh_folder "$out_parent")
work=$(mktemp -d)
# Only this shell removes it: a subshell a signal ends before its exec may run this trap too.
trap '[[ $BASHPID != "$$" ]] || rm -rf "$work"' EXIT
mkdir "$work/logs" "$work/shots" "$work/pictures"
records=$work/records.jsonl
failures=$work/failures.tsv
: >"$records"
: >"$failures"

# Point, round, whether it was cut short, its log and the reason, for the analysis.
note_failure() {
    printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$5" "$4" "${3//$'\t'/ }" >>"$failures"
}

# The largest side of each view, mode and technique is photographed in the last round.
largest=${sides[0]}
for side in "${sides[@]}"; do
    ((side > largest)) && largest=$side
done

catch_stops

# The program's own error line ("PROGRAM: what went wrong") of a log into `reason`, rather than
# what follows it there, such as its usage text; the log's last line where it wrote none.
error_line() {
    local log=$1 program=$2
    reason=$(grep -F -- "$program: " "$log" | tail -n 1 || true)
    [[ -n $reason ]] || reason=$(tail -n 1 "$log")
    reason=${reason#"$build/bench/"}
}

# One process of one point in one round, from a fresh copy of the stage, through the launcher
# that reads the clock at its exec. Prints the median or what went wrong; never stops the sweep.
run_point() {
    local round=$1 view mode technique side size which name dir log status=0 command shot= recorded=() tree=$build
    IFS=: read -r view mode technique side size which <<<"$2"
    point_name name "$view" "$mode" "$technique" "$side" "$size"
    # The baseline's points run its own programs and stage, through this build's clock.
    [[ -z $which ]] || { name+=@baseline tree=$baseline_build recorded=(--build baseline); }
    dir=$work/$name-$round log=logs/$name-round$round.log
    point_command command "$view" "$mode" "$technique" "$side" "$size"
    run_directory "$tree/stage" "$dir" 2>>"$work/$log" || true
    local args=("${command[@]:1}" --warmup "$warmup" --frames "$frames" --json "$dir/record.json")
    if ((round == rounds && side == largest)) && [[ -z $which ]]; then
        shot=screenshot_$view-$mode-$technique${size:+-pb$size}.png
        args+=(--screenshot "$work/shots/$shot")
        # Rolled by the fixed step, the screenshots of one view and mode show the same pose.
        [[ $mode == static ]] || args+=(--step "$picture_step")
        recorded=(--screenshot "$shot")
    fi
    [[ ! -f $work/pictures/$name.json ]] || recorded+=(--picture "$work/pictures/$name.json")
    (cd "$dir" && exec "${pin[@]}" "$build/bench/kestrin_timed_exec" "$tree/bench/${command[0]}" "${args[@]}") \
        >"$work/$log" 2>&1 &
    running=$!
    wait "$running" || status=$?
    # A signal that arrives while waiting ends the wait early; the process is then waited for again.
    while kill -0 "$running" 2>/dev/null; do wait "$running" || status=$?; done
    running=
    if ((interrupted)); then
        note_failure "$name" "$round" "interrupted by $stopped_by before it finished" "$out/$log" 1
        echo "interrupted"
    elif ((status == 3)); then
        note_failure "$name" "$round" "refused: $(grep -m1 'cannot draw' "$work/$log" || tail -n 1 "$work/$log")" "$out/$log" 0
        echo "refused by the render system; see $out/$log"
    elif ((status != 0)); then
        error_line "$work/$log" "${command[0]}"
        note_failure "$name" "$round" "exit $status: $reason" "$out/$log" 0
        echo "FAILED (exit $status); its output is in $out/$log"
    elif ! shielded analysis sweep-record "$dir/record.json" --round "$round" --point "$name" --view "$view" \
        --mode "$mode" --technique "$technique" --side "$side" --engine "$engine" ${size:+--per-batch "$size"} \
        "${recorded[@]}" --append "$records" 2>>"$work/$log"; then
        note_failure "$name" "$round" "no readable record: $(tail -n 1 "$work/$log")" "$out/$log" 0
        echo "FAILED: no readable record; its output is in $out/$log"
    fi
    shielded rm -rf "$dir" || true
    shielded mkdir -p "$out/logs" || fail "cannot create the folder '$out/logs'"
    publish "$work/$log" "$out/$log"
    [[ -z $shot || ! -f $work/shots/$shot ]] || publish "$work/shots/$shot" "$out/$shot"
}

# The picture check. Every frame rolls by the same fixed step, so the picture depends on neither
# the machine's speed nor the technique; raw-gl draws the same field on OpenGL alone. The first
# frame is always up to date, so one warm-up and an odd count of measured frames end on the
# fourth, which a technique that updates its cubes on alternate frames only draws a frame late.
picture_warmup=1 picture_frames=3 picture_step=0.3
# The benchmark program's statistics panel (its top edge 192 pixels above the window's bottom)
# shows figures that change from run to run; the bare engine and raw-gl draw none.
panel_rows=192
[[ $engine == bare ]] && panel_rows=0

# One picture of a point's program (the command after the first four arguments) into the file
# named second; its output into the log named third. Returns the program's status.
draw_picture() {
    local name=$1 shot=$2 log=$3 mode=$4 status=0 dir=$work/picture-$1
    shift 4
    run_directory "$stage" "$dir" 2>>"$log" || true
    local args=("${@:2}" --warmup "$picture_warmup" --frames "$picture_frames" --screenshot "$shot")
    [[ $mode == static ]] || args+=(--step "$picture_step")
    (cd "$dir" && exec "${pin[@]}" "$build/bench/$1" "${args[@]}") >>"$log" 2>&1 &
    running=$!
    wait "$running" || status=$?
    while kill -0 "$running" 2>/dev/null; do wait "$running" || status=$?; done
    running=
    shielded rm -rf "$dir" || true
    return "$status"
}

# A point's picture against raw-gl's of its side, view and mode (drawn once, by the first point
# that needs it), into pictures/<point>.json for its records. raw-gl's own point is the reference.
check_picture() {
    local view mode technique side size name reference_name command result=
    IFS=: read -r view mode technique side size <<<"$1"
    point_name name "$view" "$mode" "$technique" "$side" "$size"
    point_name reference_name "$view" "$mode" raw-gl "$side" ""
    local reference=$work/pictures/$reference_name.png picture=$work/pictures/$name.png
    local log=logs/$name-picture.log reference_log=logs/$reference_name-picture.log
    : >>"$work/$log"
    if [[ ! -e $work/pictures/$reference_name.drawn ]]; then
        : >"$work/pictures/$reference_name.drawn"
        point_command command "$view" "$mode" raw-gl "$side" ""
        draw_picture "$reference_name" "$reference" "$work/$reference_log" "$mode" "${command[@]}" || rm -f "$reference"
        shielded mkdir -p "$out/logs" || fail "cannot create the folder '$out/logs'"
        publish "$work/$reference_log" "$out/$reference_log"
    fi
    [[ $technique != raw-gl ]] || { echo "the reference"; return 0; }
    point_command command "$view" "$mode" "$technique" "$side" "$size"
    local missing=
    if [[ ! -f $reference ]]; then
        missing="raw-gl drew no picture (see $out/$reference_log)"
    elif ! draw_picture "$name" "$picture" "$work/$log" "$mode" "${command[@]}" || [[ ! -f $picture ]]; then
        missing="the program drew no picture (see $out/$log)"
    fi
    if [[ -n $missing ]]; then
        echo "no picture: $missing"
        shielded analysis picture-check --missing "$missing" --against raw-gl --out "$work/pictures/$name.json" \
            >/dev/null 2>>"$work/$log" || true
    elif ! shielded analysis picture-check "$reference" "$picture" --ignore-bottom "$panel_rows" \
        --against raw-gl --out "$work/pictures/$name.json" >"$work/pictures/$name.verdict" 2>&1; then
        echo "no verdict: $(tail -n 1 "$work/pictures/$name.verdict")"
        rm -f "$work/pictures/$name.json"
    else
        read -r result <"$work/pictures/$name.verdict" || true
        echo "$result"
        if [[ $result == "PICTURE DIFFERS"* ]]; then
            shielded mkdir -p "$out/pictures" || fail "cannot create the folder '$out/pictures'"
            publish "$picture" "$out/pictures/$name.png"
            [[ -f $out/pictures/$reference_name.png ]] || publish "$reference" "$out/pictures/$reference_name.png"
        fi
    fi
    publish "$work/$log" "$out/$log"
}

if ((!no_picture_check)); then
    echo "picture check: each point's frame $((picture_warmup + picture_frames)) (step $picture_step s) against raw-gl's"
    for ((i = 0; i < ${#points[@]} && !interrupted; ++i)); do
        IFS=: read -r view mode technique side size <<<"${points[i]}"
        point_name name "$view" "$mode" "$technique" "$side" "$size"
        printf 'picture %d/%d  %-40s ' $((i + 1)) "${#points[@]}" "$name"
        check_picture "${points[i]}"
    done
fi

round_order "$rounds" "$order_method" "$seed" "$work/order.json" "${points[@]}" "${baseline_points[@]}"
total=$(((${#points[@]} + ${#baseline_points[@]}) * rounds))
[[ -z $baseline_ref ]] ||
    echo "every point also from the baseline $baseline_ref (commit ${baseline_commit:0:12}, $baseline_build), as POINT@baseline"
echo "$((${#points[@]} + ${#baseline_points[@]})) points × $rounds rounds, frames per run: $warmup warm-up + $frames measured," \
    "views: ${views[*]}, engine: $engine, order: $order_method; into $out"
started=$SECONDS
done_runs=0
for ((round = 1; round <= rounds && !interrupted; ++round)); do
    read -r -a order <<<"${round_orders[round - 1]}"
    for ((i = 0; i < ${#order[@]} && !interrupted; ++i)); do
        elapsed=$((SECONDS - started))
        left="?:??"
        if ((done_runs > 0)); then
            left=$((elapsed * (total - done_runs) / done_runs))
            printf -v left '%d:%02d' $((left / 60)) $((left % 60))
        fi
        IFS=: read -r view mode technique side size which <<<"${order[i]}"
        point_name name "$view" "$mode" "$technique" "$side" "$size"
        [[ -z $which ]] || name+=@baseline
        printf '[%d:%02d] round %d/%d  point %d/%d  %-40s %s left  ' $((elapsed / 60)) $((elapsed % 60)) \
            "$round" "$rounds" $((i + 1)) "${#order[@]}" "$name" "$left"
        run_point "$round" "${order[i]}"
        done_runs=$((done_runs + 1))
    done
done
((interrupted)) && echo "interrupted ($stopped_by): writing what finished"

list() {
    local IFS=,
    echo "$*"
}
# The analysis runs shielded: a signal now waits for the results to be written whole.
shielded analysis facts --source-dir "$source_dir" --setting rounds="$rounds" --setting frames="$frames" \
    --setting warmup="$warmup" --setting engine="$engine" --setting interrupted="$interrupted" \
    --setting share="${share:-default}" --setting window="${window:-saved configuration}" \
    --list-setting sides="$(list "${sides[@]}")" --list-setting techniques="$(list "${techniques[@]}")" \
    --list-setting modes="$(list "${modes[@]}")" --list-setting views="$(list "${views[@]}")" \
    ${per_batch[0]:+--list-setting per_batch="$(list "${per_batch[@]}")"} \
    ${baseline_ref:+--setting baseline_ref="$baseline_ref" --setting baseline_commit="$baseline_commit"} \
    ${baseline_ref:+--setting baseline_build="$baseline_build"} --order "$work/order.json" --out "$work/facts.json"
shielded analysis sweep "$records" --facts "$work/facts.json" --failures "$failures" --out "$out" >"$work/table.md" || {
    status=$?
    echo "$command_name: the analysis of $records failed" >&2
    exit "$status"
}

echo
cat "$work/table.md"
echo
echo "tables:  $out/results.md (every record: $out/results.json)"
for chart in "$out"/sweep*.png; do
    [[ -e $chart ]] && echo "chart:   $chart"
done
# A signal ends the sweep with its code, what finished written.
end_if_stopped() {
    ((interrupted)) || return 0
    echo "$command_name: interrupted ($stopped_by); what finished is written" >&2
    exit "$stop_code"
}
end_if_stopped
if [[ -n $gate_factor ]]; then
    echo
    gate_status=0
    shielded analysis gate "$out/results.json" --factor "$gate_factor" ${baseline_ref:+--baseline} \
        ${gate_against:+--against "$gate_against"} || gate_status=$?
    end_if_stopped
    exit "$gate_status"
fi
# Every point ran, but not every one was measured: the tables above say which and why.
[[ -s $failures ]] && exit 1
exit 0
