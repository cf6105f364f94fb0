# The functions a row spends more instructions in than its bare-engine row, per frame and at
# start-up, from the two rows' row-costs.awk output (bare row first). Both programs' own code is
# "own code", so the bare program's code counts against the row's.
#
#   awk -f added-cost.awk BARE_ROW_COSTS ROW_COSTS
#
# Prints "SCOPE<tab>added<tab>FUNCTION<tab>IR" for every function the row spends more in.

BEGIN { FS = "\t" }
$2 != "function" { next }
FNR == NR { bare[$1, $3] = $4; next }
{ row[$1, $3] = $4; seen[$1, $3] = 1 }

END {
    for (key in bare)
        seen[key] = 1
    for (key in seen) {
        split(key, part, SUBSEP)
        added = row[key] - bare[key]
        if (added > 0)
            printf "%s\tadded\t%s\t%.1f\n", part[1], part[2], added
    }
}
