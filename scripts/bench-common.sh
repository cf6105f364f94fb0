# Helpers of the benchmark commands, sourced: checked counts, the build, the X display, a fresh
# output folder, a run directory copied from the stage and the machine's facts. Each command sets
# `command_name` (for messages) and defines `usage` before sourcing this.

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

# The machine as a JSON object; the GL renderer and engine version from one of the run's records.
machine_facts() {
    local source_dir=$1 record=$2 commit
    commit=$(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo unknown)
    [[ $commit == unknown || -z $(git -C "$source_dir" status --porcelain 2>/dev/null) ]] || commit+=" (modified)"
    jq -n --argjson nproc "$(nproc)" \
        --arg cpu "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)" \
        --arg kernel "$(uname -sr)" --arg date "$(date -u +%Y-%m-%dT%H:%M:%SZ)" --arg commit "$commit" \
        --arg cores "${CORES:-all}" --arg threads "${LP_NUM_THREADS:-default}" \
        --slurpfile record "$record" \
        '{nproc: $nproc, cpu_model: $cpu, kernel: $kernel,
          gl_renderer: ($record[0].gl_renderer // null), render_system: ($record[0].render_system // null),
          engine_version: ($record[0].engine.version // null), cores: $cores,
          llvmpipe_threads: $threads, date: $date, git_commit: $commit}'
}
