# One row's figures from a short and a long counted run of the same program, the costs of each as
# callgrind-costs.awk prints them (short first):
#   per frame: (total_long - total_short) / (frames_long - frames_short), each total counted from
#   exec to the end of the run's last counted frame;
#   start-up: exec to the end of the first frame, counted in the short run; the long run's count of
#   the same span beside it, since both runs are the same up to there.
# Both are split three ways: by category of object (own, engine, input, gl, c_cpp, other), by
# object, and by function ("object: function"). The program's own code is "own code"; code in no
# object, the rasteriser's compiled shaders, is "JIT code".
#
#   awk -v own=PROGRAM_FILE_NAME -f row-costs.awk SHORT_COSTS LONG_COSTS
#
# Prints tab-separated lines:
#   frames        SHORT LONG
#   instructions  SHORT LONG
#   startup_long  IR
#   per_frame     KIND KEY IR       (KIND: category, object, function; zero values left out)
#   startup       KIND KEY IR
# Exits 1 if the long run counts no more frames than the short one.

BEGIN { FS = "\t" }
FNR == 1 { ++run }
$1 == "frames" { frames[run] = $2; next }
$1 == "total" { total[run] = $2; next }
$1 == "cost" {
    name = objectName($3)
    function_ = $4
    # Callgrind names the levels of a recursion f'2, f'3, ...: one function's cost.
    sub(/'[0-9]+$/, "", function_)
    # Code in no object has only its address, which says nothing from one program to the next.
    if ($3 == "???")
        function_ = "the rasteriser's compiled shaders"
    add(run, $2, "category", category($3))
    add(run, $2, "object", name)
    add(run, $2, "function", name ": " function_)
    next
}

function add(run, scope, kind, key) {
    whole[run, kind, key] += $5
    keys[kind, key] = 1
    if (scope == "startup")
        startup[run, kind, key] += $5
}

function fileName(path,    parts) {
    return parts[split(path, parts, "/")]
}

function objectName(path) {
    if (path == "???")
        return "JIT code"
    return fileName(path) == own ? "own code" : fileName(path)
}

function category(path,    name) {
    name = fileName(path)
    if (name == own)
        return "own"
    if (name ~ /^libOgre/ || path ~ /\/OGRE\//)
        return "engine"
    if (name ~ /^libOIS/)
        return "input"
    if (path == "???" || name ~ /^(libGL|libglapi|libgallium|libLLVM|libdrm|libxshmfence)/ || name ~ /_dri\.so$/)
        return "gl"
    if (name ~ /^(libc|libm|libmvec|libstdc\+\+|libgcc_s|libpthread|libdl|librt)\.so/ || name ~ /^ld-linux/)
        return "c_cpp"
    return "other"
}

END {
    extra = frames[2] - frames[1]
    if (run != 2 || extra <= 0) {
        printf "the long run counts %d frames, the short run %d: no frame to count\n",
            frames[2], frames[1] > "/dev/stderr"
        exit 1
    }
    printf "frames\t%d\t%d\n", frames[1], frames[2]
    printf "instructions\t%.0f\t%.0f\n", total[1], total[2]
    for (key in keys) {
        split(key, part, SUBSEP)
        perFrame = (whole[2, part[1], part[2]] - whole[1, part[1], part[2]]) / extra
        if (perFrame != 0)
            printf "per_frame\t%s\t%s\t%.1f\n", part[1], part[2], perFrame
        if (startup[1, part[1], part[2]] != 0)
            printf "startup\t%s\t%s\t%.0f\n", part[1], part[2], startup[1, part[1], part[2]]
        if (part[1] == "category")
            startupLong += startup[2, part[1], part[2]]
    }
    printf "startup_long\t%.0f\n", startupLong
}
