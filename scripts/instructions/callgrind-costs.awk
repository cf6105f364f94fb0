# Self instructions per object and function from the dumps of one callgrind run, made with
# --dump-after=Ogre::Root::renderOneFrame(): part 1 ends when the first frame is drawn, every later
# triggered part is one more frame, the last part is the rest of the run.
#
#   awk -f callgrind-costs.awk callgrind.out callgrind.out.1 callgrind.out.2 ...
#
# Prints tab-separated lines:
#   frames  N                      frames drawn (parts triggered by renderOneFrame)
#   total   IR                     instructions of the whole run, as callgrind summed them
#   cost    SCOPE OBJECT FUNCTION IR
# where SCOPE is "startup" (exec to the first frame's end) or "later" (the rest), and the costs of
# each scope add up to its part of the total. Names are kept across the files of one run because
# callgrind numbers them once per process.

FNR == 1 { scope = "later"; afterCall = 0 }
/^part: 1$/ { scope = "startup"; next }
/^desc: Trigger: --dump-after=/ { ++frames; next }
/^totals: / { total += $2; next }
/^ob=/ { object = named(substr($0, 4), objects); next }
/^cob=/ { named(substr($0, 5), objects); next }
/^fn=/ { function_ = named(substr($0, 4), functions); next }
/^cfn=/ { named(substr($0, 5), functions); next }
# The cost line after a call is the callee's inclusive cost, already counted as its own self cost.
/^calls=/ { afterCall = 1; next }
/^[0-9+*-]/ {
    if (afterCall)
        afterCall = 0
    else
        cost[scope SUBSEP object SUBSEP function_] += $2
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
    printf "frames\t%d\n", frames
    printf "total\t%.0f\n", total
    for (key in cost) {
        split(key, part, SUBSEP)
        printf "cost\t%s\t%s\t%s\t%.0f\n", part[1], part[2], part[3], cost[key]
    }
}
