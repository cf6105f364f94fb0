# results.json of the instruction count from its row records (one per line, in row order), with
# each counted row's ratio to its counted bare-engine row.
#
#   jq -s --argjson machine MACHINE --arg valgrind VERSION --arg against TEXT --argjson short N --argjson long N \
#       --argjson threads N --argjson repeat REPEAT --argjson interrupted BOOL --argjson seconds S \
#       --argjson slots N -f results.jq ROWS_JSONL
#
# MACHINE is the machine's facts (bench-common.sh's machine_facts).

. as $rows
| ($rows | map(select(.status == "counted") | {key: .row, value: .}) | from_entries) as $counted
| def ratio($row; $scope): .[$scope].instructions / $counted[$row][$scope].instructions;
  {machine: ($machine + {valgrind: $valgrind}),
   settings: {counter: "callgrind, every thread", against: $against, lp_num_threads: $threads, cpus_per_run: 2,
              mesa_shader_cache: "off", malloc_arenas: 1, warmup_frames: 1,
              measured_frames: {short: $short, long: $long}, runs_at_a_time: $slots},
   rows: ($rows | map(if .status == "counted" and .bare_row != null and $counted[.bare_row] != null
                      then . + {ratio_to_bare: {per_frame: ratio(.bare_row; "per_frame"),
                                                startup: ratio(.bare_row; "startup")}}
                      else . end)),
   repeat: $repeat,
   interrupted: $interrupted,
   seconds: $seconds}
