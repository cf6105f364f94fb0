# Self instructions per object and function from the dumps of one callgrind run made with
# --dump-after=Ogre::Root::renderOneFrame(): part 1 ends with the first frame, part N with the N-th
# frame; the last part, dumped at exit, holds the rest of the run.
#
#   awk -v frames=N -f callgrind-costs.awk callgrind.out callgrind.out.1 callgrind.out.2 ...
#
# Counts the run from exec to the end of frame N (first frame, warm-up and measured frames of a
# benchmark program; what it draws after them for its own comparisons is left out) and prints
# tab-separated lines:
#   frames  N
#   drawn   FRAMES                 every frame the run drew
#   total   IR                     exec to the end of frame N
#   cost    SCOPE OBJECT FUNCTION IR
# where SCOPE is "startup" (exec to the end of the first frame) or "frames" (frames 2 to N); the
# costs add up to the total. Names are kept across the files of one run because callgrind numbers
# them once per process. Exits 1 if the run drew fewer than N frames or the costs do not add up to
# callgrind's own totals.

FNR == 1 { afterCall = 0 }
/^part: / { part = $2; scope = part == 1 ? "startup" : part <= frames ? "frames" : "after"; next }
/^desc: Trigger: --dump-after=/ { ++drawn; next }
/^totals: / { totals += $2; next }
/^ob=/ { object = named(substr($0, 4), objects); next }
/^cob=/ { named(substr($0, 5), objects); next }
/^fn=/ { function_ = named(substr($0, 4), functions); next }
/^cfn=/ { named(substr($0, 5), functions); next }
# The cost line after a call is the callee's inclusive cost, already counted as its own self cost.
/^calls=/ { afterCall = 1; next }
/^[0-9+*-]/ {
    if (afterCall)
        afterCall = 0
    else {
        all += $2
        if (scope != "after") {
            cost[scope SUBSEP object SUBSEP function_] += $2
            total += $2
        }
    }
    next
}

# "(id) name" defines an id, "(id)" refers to one, a bare name stands for itself.
function named(text, names,    end, id, rest) {
    if (text !~ /^\([0-9]+\)/)
        return text
    end = index(text, ")")
    id = substr(text, 2, end - 2)
    rest = substr(text, end + 1)
    sub(/^ /, "", rest)
    if (rest != "")
        names[id] = rest
    return names[id]
}

END {
    if (drawn < frames) {
        printf "the run drew %d frames, not the %d to count\n", drawn, frames > "/dev/stderr"
        exit 1
    }
    if (all != totals) {
        printf "the functions' costs add up to %.0f, callgrind's totals to %.0f\n", all, totals > "/dev/stderr"
        exit 1
    }
    printf "frames\t%d\n", frames
    printf "drawn\t%d\n", drawn
    printf "total\t%.0f\n", total
    for (key in cost) {
        split(key, field, SUBSEP)
        printf "cost\t%s\t%s\t%s\t%.0f\n", field[1], field[2], field[3], cost[key]
    }
}
