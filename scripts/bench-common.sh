# Helpers of the benchmark commands, sourced: the option parser, the tools check, checked counts,
# the build, the X display, a fresh output folder, the round order, a run directory copied from the
# stage and files published whole. Each command sets `command_name` (for
# messages) and `source_dir`, and defines `usage`, before sourcing this.

fail_usage() {
    echo "$command_name: $1" >&2
    usage >&2
    exit 2
}

fail() {
    echo "$command_name: $1" >&2
    exit 1
}

# A count given as an option or a variable: digits only, at least its minimum.
count() {
    local name=$1 value=$2 minimum=$3
    [[ $value =~ ^[0-9]+$ ]] || fail_usage "$name must be a whole number, not '$value'"
    ((${#value} <= 9)) || fail_usage "$name is too large: $value"
    ((10#$value >= minimum)) || fail_usage "$name must be at least $minimum, not $value"
    echo $((10#$value))
}

# The options of a command, from a spec of one entry per option:
#   "--NAME KIND VARIABLE [min=N] [max=N] [values=A,B,...] [item=WORD] [copies] [env=VARIABLE]"
# KIND: count (a whole number from min, default 0, up to max), counts (comma-separated counts,
# into an array), list (comma-separated words into an array; values= the words allowed, item=
# what a word is called in messages, copies: WORD@N names a copy of an allowed word), choice (one of
# values=), text, path (not empty), flag (sets VARIABLE to 1), repeat (every value appended to an
# array). Lists and counts refuse a value named twice. env=VARIABLE: that variable, when set, stands
# for the option and is checked under its own name. -h and --help print the usage and exit 0;
# anything refused exits 2 naming the option. The options given are the keys of options_given.
#   parse_options SPEC_ARRAY_NAME "$@"
declare -gA options_given=()
parse_options() {
    local -n option_spec_=$1
    shift
    local entry name
    declare -gA option_entry=()
    for entry in "${option_spec_[@]}"; do
        name=${entry%% *}
        option_entry[$name]=$entry
        local env
        env=$(option_field "$entry" env)
        if [[ -n $env ]] && [[ -n ${!env:-} ]]; then
            set_option "$entry" "$env" "${!env}"
        fi
    done
    while [[ $# -gt 0 ]]; do
        case $1 in
            -h | --help)
                usage
                exit 0
                ;;
        esac
        [[ -n ${option_entry[$1]:-} ]] || fail_usage "unknown option '$1'"
        entry=${option_entry[$1]}
        options_given[$1]=1
        if [[ $(option_kind "$entry") == flag ]]; then
            set_option "$entry" "$1" 1
            shift
            continue
        fi
        [[ $# -ge 2 ]] || fail_usage "$1 needs a value"
        set_option "$entry" "$1" "$2"
        shift 2
    done
}

option_kind() {
    local words
    read -r -a words <<<"$1"
    echo "${words[1]}"
}

# A field of a spec entry: its key=value's value, "1" for a bare key, nothing when absent.
option_field() {
    local word
    for word in $1; do
        [[ $word == "$2="* ]] && { echo "${word#*=}"; return; }
        [[ $word == "$2" ]] && { echo 1; return; }
    done
    return 0
}

set_option() {
    local entry=$1 given_as=$2 value=$3 words kind variable
    read -r -a words <<<"$entry"
    kind=${words[1]} variable=${words[2]}
    local min max values item
    min=$(option_field "$entry" min) max=$(option_field "$entry" max)
    values=$(option_field "$entry" values) item=$(option_field "$entry" item)
    item=${item:-value}
    case $kind in
        count)
            value=$(checked_count "$given_as" "$value" "${min:-0}" "$max") || exit 2
            declare -g "$variable=$value"
            ;;
        counts | list)
            local parts part seen=() checked=()
            IFS=, read -r -a parts <<<"$value"
            ((${#parts[@]} > 0)) || fail_usage "$given_as names no $item"
            for part in "${parts[@]}"; do
                [[ -n $part ]] || fail_usage "$given_as: an empty $item in '$value'"
                if [[ $kind == counts ]]; then
                    part=$(checked_count "$given_as" "$part" "${min:-0}" "$max") || exit 2
                else
                    local base=$part
                    [[ -n $(option_field "$entry" copies) && $part =~ ^(.+)@[2-9][0-9]*$ ]] && base=${BASH_REMATCH[1]}
                    [[ -z $values || ,$values, == *,"$base",* ]] ||
                        fail_usage "$given_as: unknown $item '$part' (${item}s: $values)"
                fi
                [[ " ${seen[*]} " != *" $part "* ]] || fail_usage "$given_as: $item '$part' named twice"
                seen+=("$part")
                checked+=("$part")
            done
            declare -ga "$variable=()"
            local -n option_target_=$variable
            option_target_=("${checked[@]}")
            unset -n option_target_
            ;;
        choice)
            [[ ,$values, == *,"$value",* ]] || fail_usage "$given_as must be one of $values, not '$value'"
            declare -g "$variable=$value"
            ;;
        path)
            [[ -n $value ]] || fail_usage "$given_as needs a value"
            declare -g "$variable=$value"
            ;;
        text | flag) declare -g "$variable=$value" ;;
        repeat)
            local -n option_list_=$variable
            option_list_+=("$value")
            unset -n option_list_
            ;;
        *) fail_usage "the option spec of $given_as has no kind '$kind'" ;;
    esac
}

checked_count() {
    local name=$1 value=$2 minimum=$3 maximum=$4
    value=$(count "$name" "$value" "$minimum") || exit 2
    [[ -z $maximum ]] || ((value <= maximum)) || fail_usage "$name must be at most $maximum, not $value"
    echo "$value"
}

# Every tool a command needs, checked before it runs anything: entries TOOL=PACKAGE (a command on
# PATH, or an absolute path) or python:MODULE=PACKAGE (a module of /usr/bin/python3, the Python
# that has Debian's packages). Exits 2 naming each missing one and its Debian package.
require_tools() {
    local entry tool package missing=()
    for entry in "$@"; do
        tool=${entry%%=*} package=${entry#*=}
        if [[ $tool == python:* ]]; then
            [[ -x /usr/bin/python3 ]] && /usr/bin/python3 -c "import ${tool#python:}" 2>/dev/null ||
                missing+=("the Python module ${tool#python:} of /usr/bin/python3 (Debian package $package)")
        else
            command -v "$tool" >/dev/null 2>&1 || missing+=("$tool (Debian package $package)")
        fi
    done
    ((${#missing[@]} == 0)) && return
    for entry in "${missing[@]}"; do
        echo "$command_name: needs $entry, which is missing; scripts/install-deps.sh installs it" >&2
    done
    exit 2
}

# What every command that hands its records to the analysis needs.
analysis_tools=(/usr/bin/python3=python3 python:numpy=python3-numpy python:scipy=python3-scipy
    python:matplotlib=python3-matplotlib)

# The analysis (analysis/kestrin-analysis), run by the Python that has Debian's packages.
analysis() {
    /usr/bin/python3 "$source_dir/analysis/kestrin-analysis" "$@"
}

# The order of the items in every round, one entry of round_orders per round (the items separated
# by spaces), also written to ORDER_JSON for results.json: METHOD williams (a Williams square: each
# item follows every other equally often) or random (seeded).
#   round_order ROUNDS METHOD SEED ORDER_JSON ITEM...
round_order() {
    local rounds=$1 method=$2 seed=$3 out=$4 lines
    lines=$(analysis order --rounds "$rounds" --method "$method" --seed "$seed" --out "$out" "${@:5}") ||
        fail "cannot work out the round order"
    mapfile -t round_orders <<<"$lines"
}

# Copies a file into place whole: under a hidden name beside the target, then renamed, so that a
# full disk leaves no file cut short. Returns 1 (the partial copy removed) when it cannot.
publish_file() {
    local source=$1 target=$2 part
    part=$(dirname -- "$target")/.$(basename -- "$target").$$.part
    if cp -- "$source" "$part" 2>/dev/null && mv -f -- "$part" "$target" 2>/dev/null; then
        return 0
    fi
    rm -f -- "$part"
    return 1
}

# Runs a command in the background, where no Ctrl-C, SIGTERM or SIGHUP reaches it (not even one
# sent to the whole process group), and waits for its end even when a signal interrupts the wait:
# a copy, a publish or the analysis writing the results is never cut off midway. The status comes
# from a file in the command's work folder ($work), since a wait that a signal cuts short returns
# the signal's status, not the command's.
shielded() {
    local status_file=$work/shielded.status status=1
    rm -f "$status_file"
    { trap '' INT TERM HUP; "$@"; echo $? >"$status_file"; } &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        wait "$pid" || true
    done
    [[ -s $status_file ]] && read -r status <"$status_file"
    return "$status"
}

# What cannot be written into the output folder ends the command: nothing there is cut short.
publish() {
    shielded publish_file "$1" "$2" ||
        fail "cannot write $(basename -- "$2") into the output folder '$(dirname -- "$2")': no room or no permission"
}

# Ctrl-C, SIGTERM or SIGHUP (a closed terminal), once a command calls catch_stops: the process in
# `running` is stopped, `interrupted` tells the command to write what finished, and it then ends
# with `stop_code`, 128 + the first signal's number; `stopped_by` names that signal.
interrupted=0 running= stop_code=0 stopped_by=
stop() {
    interrupted=1
    ((stop_code)) || stop_code=$1 stopped_by=$2
    [[ -z $running ]] || kill -TERM "$running" 2>/dev/null || true
}

# After SIGHUP the terminal may be gone, and a write to it would fail and end the command before
# it has written what finished: what it would still print there goes nowhere instead.
hang_up() {
    local shell=$BASHPID fd target
    for fd in 1 2; do
        target=$(readlink "/proc/$shell/fd/$fd") || continue
        [[ $target != /dev/pts/* && $target != /dev/tty* ]] || eval "exec $fd>/dev/null"
    done
    stop 129 SIGHUP
}

catch_stops() {
    trap 'stop 130 Ctrl-C' INT
    trap 'stop 143 SIGTERM' TERM
    trap hang_up HUP
}

# With CORES set (e.g. 0,1) every process a command starts is pinned to those CPUs through
# "${pin[@]}", and llvmpipe gets as many raster threads, unless LP_NUM_THREADS names a count of
# its own: that one stays, so that one thread against two on the same CPUs is a real A/B.
pin_to_cores() {
    pin=()
    [[ -n ${CORES:-} ]] || return 0
    local cpus
    cpus=$(taskset -c "$CORES" nproc) ||
        fail_usage "cannot pin to CORES='$CORES': it must list CPUs of this machine, such as 0,1 or 2-5"
    if [[ -n ${LP_NUM_THREADS:-} ]]; then
        [[ $LP_NUM_THREADS =~ ^[0-9]{1,4}$ ]] || fail_usage "LP_NUM_THREADS must be a whole number, not '$LP_NUM_THREADS'"
    else
        LP_NUM_THREADS=$cpus
    fi
    export LP_NUM_THREADS
    echo "pinned to CPUs $CORES ($cpus), llvmpipe threads: $LP_NUM_THREADS" >&2
    pin=(taskset -c "$CORES")
}

# --gate FACTOR and its reference, checked before anything runs: FACTOR a number above 0, and a
# reference (REFERENCE_OPTION's value) to judge against.
#   check_gate FACTOR REFERENCE REFERENCE_OPTION
check_gate() {
    [[ -n $1 ]] || { [[ -z $2 ]] || fail_usage "$3 applies with --gate only"; return 0; }
    [[ $1 =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$ && ! $1 =~ ^[0.]*([eE].*)?$ ]] ||
        fail_usage "--gate: the factor must be a number above 0, not '$1'"
    [[ -n $2 ]] || fail_usage "--gate needs a reference to judge against: $3 (or --baseline REF)"
}

# --gate's reference, checked as check_gate does: with --baseline REF every row's own baseline (and
# no --gate-against), else the --gate-against value (AGAINST_OPTION names it in messages). Reads
# gate_factor, gate_against and baseline_ref.
#   check_gate_reference AGAINST_OPTION
check_gate_reference() {
    if [[ -n $gate_factor && -n $baseline_ref ]]; then
        [[ -z $gate_against ]] ||
            fail_usage "--gate-against and --baseline: with --baseline the gate judges each against its own baseline"
        check_gate "$gate_factor" "$baseline_ref" "--baseline REF"
    else
        check_gate "$gate_factor" "$gate_against" "$1"
    fi
}

# True when DISPLAY names an X server that answers.
display_usable() {
    [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1
}

# Without an X server that answers, runs the command again on an Xvfb display of its own.
rerun_on_xvfb_without_display() {
    local source_dir=$1
    display_usable && return
    echo "no X display${DISPLAY:+ at '$DISPLAY'}: running on an Xvfb display of its own"
    unset DISPLAY
    exec "$source_dir/tests/support/with-display.sh" "${@:2}"
}

# The output parent, made if need be, as an absolute path; if it cannot be written, the folders
# made here go again and the request is refused, naming where the folder was asked for.
output_parent() {
    local parent=$1 given_as=$2 missing first_made=
    missing=$parent
    until [[ -e $missing || $(dirname -- "$missing") == "$missing" ]]; do
        first_made=$missing
        missing=$(dirname -- "$missing")
    done
    if ! { mkdir -p -- "$parent" 2>/dev/null && [[ -w $parent && -x $parent ]]; }; then
        [[ -n $first_made && -d $first_made ]] && rm -rf -- "$first_made"
        fail_usage "cannot write the output folder '$parent' ($given_as)"
    fi
    (cd "$parent" && pwd)
}

# The build tree with the benchmark programs: BUILD_DIR as it is, or build/ configured and built.
benchmark_build() {
    local source_dir=$1 build log
    if [[ -n ${BUILD_DIR:-} ]]; then
        build=$(cd "$BUILD_DIR" 2>/dev/null && pwd) || fail "no build tree at BUILD_DIR='$BUILD_DIR'"
    else
        build=$source_dir/build
        log=$build/bench-build.log
        echo "building the benchmark programs in $build" >&2
        mkdir -p "$build"
        { cmake -S "$source_dir" -B "$build" -DBUILD_TESTING=OFF &&
            cmake --build "$build" --target kestrin_benchmarks -j"$(nproc)"; } >"$log" 2>&1 ||
            { grep -E 'error|Error' "$log" | head -20 >&2; fail "build failed; see $log"; }
    fi
    for name in plugins.cfg ogre.cfg resources.cfg media; do
        [[ -e $build/stage/$name ]] || fail "the stage $build/stage has no $name"
    done
    echo "$build"
}

# The build of --baseline REF (a commit, branch, tag or build folder), built in a worktree of its
# own under build-baselines/ unless it is there already: sets baseline_commit and baseline_build,
# or exits 2 naming REF, leaving nothing behind.
# Refuses (exit 2) a --baseline REF that names no commit and no build folder, building nothing:
# called before anything is made, so a bad REF leaves nothing behind.
check_baseline() {
    [[ -z $1 ]] || analysis baseline --ref="$1" --source-dir "$source_dir" --command-name "$command_name" \
        --resolve-only >/dev/null || exit 2
}

baseline_of() {
    local found
    found=$(analysis baseline --ref="$1" --source-dir "$source_dir" --command-name "$command_name") || exit 2
    IFS=$'\t' read -r baseline_commit baseline_build <<<"$found"
}

# Every benchmark program a timed command runs, in the build tree and (when given, not empty) the
# baseline's; this build's launcher, which reads the clock for both, in the build tree alone.
#   require_programs BUILD BASELINE_BUILD PROGRAM...
require_programs() {
    local tree program
    for tree in "$1" ${2:+"$2"}; do
        for program in "${@:3}"; do
            [[ -x $tree/bench/$program ]] ||
                fail "no benchmark program $tree/bench/$program (build the target kestrin_benchmarks)"
        done
    done
    [[ -x $1/bench/kestrin_timed_exec ]] ||
        fail "no benchmark program $1/bench/kestrin_timed_exec (build the target kestrin_benchmarks)"
}

# A new folder under the parent, never an earlier one: mkdir claims the name, so two runs that
# start in the same second still get two folders.
fresh_folder() {
    local parent=$1 stamp out n
    stamp=$(date -u +%Y-%m-%dT%H-%M-%S)
    out=$parent/$stamp
    for ((n = 2; ; ++n)); do
        mkdir -- "$out" 2>/dev/null && break
        [[ -e $out ]] || fail "cannot create the output folder '$out'"
        out=$parent/$stamp-$n
    done
    echo "$out"
}

# A directory to run one benchmark process in: the stage's configuration copied, its media linked.
run_directory() {
    local stage=$1 dir=$2
    mkdir "$dir"
    cp "$stage/plugins.cfg" "$stage/ogre.cfg" "$stage/resources.cfg" "$dir"
    ln -s "$stage/media" "$dir/media"
}
